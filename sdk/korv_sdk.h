/*
 * korv_sdk.h - the device library's C interface.
 *
 * Six functions, one that asks for reports of address conflicts, and the fixed
 * records that cross them. Every record but DevConfigCmd has the same size and
 * offsets on every build; DevConfigCmd carries a native pointer (12 bytes on
 * a 32-bit build, 16 on a 64-bit one).
 * Integers are little-endian; texts are 8-bit, NUL-terminated inside their
 * field, and never converted.
 *
 * Order of use: KORVEXSDK_Initialize, then KORVEXSDK_StartWork, once per
 * process; then the other four any number of times. A call made before both
 * have succeeded fails with KORV_ERR_NOT_STARTED.
 */
#ifndef KORV_SDK_H
#define KORV_SDK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KORV_SDK_BUILDING)
#define KORV_API __declspec(dllexport)
#else
#define KORV_API __declspec(dllimport)
#endif
#else
#define KORV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define KORV_EXTERN_C_BEGIN extern "C" {
#define KORV_EXTERN_C_END }
#define KORV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KORV_EXTERN_C_BEGIN
#define KORV_EXTERN_C_END
#define KORV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

KORV_EXTERN_C_BEGIN

/* Results of the functions: 0 is success, every failure is negative and names
 * one cause, so that a caller can tell the person what happened.
 *
 * Not sent (nothing reached the network):
 *   KORV_ERR_NOT_STARTED      Initialize/StartWork not done, or StartWork failed.
 *   KORV_ERR_INVALID_ARG      a null record, a text that is no dotted-quad
 *                             address, an unknown command type, a too small area.
 *   KORV_ERR_UNKNOWN_DEVICE   no search or query has reported this number.
 *   KORV_ERR_SOCKET           the operating system refused a socket call.
 *   KORV_ERR_INTERNAL         the library failed inside itself (out of memory).
 *   KORV_ERR_TOO_MANY_DEVICES a new terminal answered, but every number is
 *                             given out (see KORV_MAX_NUMBERS).
 * Sent, and nothing came back:
 *   KORV_ERR_NO_ANSWER        nobody answered within KORV_DEADLINE_MS.
 * Sent, and the terminal answered that it did not do it (a refusal):
 *   KORV_ERR_REJECTED         it failed to apply the command, or gave a reason
 *                             this library does not know.
 *   KORV_ERR_NOT_UNDERSTOOD   it did not understand the command (malformed, or a
 *                             type it does not know).
 *   KORV_ERR_WRONG_TERMINAL   the command named another terminal's identity: the
 *                             address now belongs to a different terminal.
 *   KORV_ERR_ANSWER_TOO_LARGE its reply would be too large for the request to
 *                             carry (a custom command with a short request).
 * Locked terminals:
 *   KORV_ERR_PASSWORD_NEEDED  the terminal is locked and no password is known for it.
 *   KORV_ERR_WRONG_PASSWORD   the terminal is locked and refused the password given.
 *   KORV_ERR_IMPOSTOR         the answering host took the password's proof but could
 *                             not prove that it holds the password: not the
 *                             terminal it claims to be. Nothing more is sent to it.
 *   KORV_ERR_VERSION          the terminal speaks no version of the lock exchange
 *                             this library speaks (one of the two is too old).
 *   KORV_ERR_TRY_LATER        after several wrong passwords from this computer the
 *                             terminal takes no password for a while (1 s, doubling
 *                             with each further failure, at most 60 s), or after
 *                             30 wrong passwords within a minute from anywhere it
 *                             takes none until the minute is over. A library that
 *                             proved the password to that terminal since it
 *                             started is not held back by either.
 *   KORV_ERR_BUSY             the terminal kept asking for the session's opening
 *                             message again (it is flooded with forged ones and our
 *                             answers did not come back in time); try again.
 *   The refusals "wrong password" and "try later" travel unauthenticated: a
 *   host on the network can forge them. A program keeps the password that was
 *   typed after either and says that the answer could not be authenticated.
 *   KORV_ERR_IMPOSTOR is also the result when a host answers plainly, as an
 *   open terminal, with the identity of a terminal this library knows to be
 *   locked (see "Locked terminals": nothing for it is ever sent plain).
 * Setting an open terminal's first password (KORVEXSDK_SetAdminPassword):
 *   KORV_ERR_SETUP_CODE_NEEDED no setup code (nor consent to go without one) is
 *                             known for the terminal: nothing was sent.
 *   KORV_ERR_NO_SETUP_CODE    the terminal answered that it takes no setup code
 *                             (an earlier version): nothing of the password was
 *                             sent. Only with the caller's consent
 *                             (KORVEXSDK_SetSetupCode with "") does the first
 *                             password go under the open key, which a host in
 *                             between can read. The answer is unauthenticated.
 *   KORV_ERR_WRONG_SETUP_CODE the terminal refused the setup code. */
typedef enum KorvResult {
    KORV_OK = 0,
    KORV_ERR_NOT_STARTED = -1,
    KORV_ERR_INVALID_ARG = -2,
    KORV_ERR_NO_ANSWER = -3,
    KORV_ERR_UNKNOWN_DEVICE = -4,
    KORV_ERR_SOCKET = -5,
    KORV_ERR_REJECTED = -6,
    KORV_ERR_INTERNAL = -7,
    KORV_ERR_PASSWORD_NEEDED = -8,
    KORV_ERR_WRONG_PASSWORD = -9,
    KORV_ERR_TOO_MANY_DEVICES = -10,
    KORV_ERR_NOT_UNDERSTOOD = -11,
    KORV_ERR_WRONG_TERMINAL = -12,
    KORV_ERR_ANSWER_TOO_LARGE = -13,
    KORV_ERR_IMPOSTOR = -14,
    KORV_ERR_VERSION = -15,
    KORV_ERR_TRY_LATER = -16,
    KORV_ERR_BUSY = -17,
    KORV_ERR_SETUP_CODE_NEEDED = -20,
    KORV_ERR_NO_SETUP_CODE = -21,
    KORV_ERR_WRONG_SETUP_CODE = -22
} KorvResult;

/* Every blocking call (SearchDeviceByIp, ConfigDevice, CustomDevice) returns
 * within this many milliseconds when nobody answers, with KORV_ERR_NO_ANSWER.
 * Bad arguments and unknown numbers fail at once, before anything is sent. */
#define KORV_DEADLINE_MS 1900

/* Bounds that keep a flood of forged answers from costing the library memory
 * without end; each lies far above any real network.
 * - One search reports at most KORV_SEARCH_MAX_REPORTS terminals; answers
 *   beyond them are dropped.
 * - Terminal numbers are never given twice, so at most KORV_MAX_NUMBERS are
 *   given out in the life of the process. A search gives new numbers only while
 *   more than KORV_NUMBERS_KEPT_FOR_QUERY remain: those are kept for terminals
 *   that answer KORVEXSDK_SearchDeviceByIp, so a terminal asked by address still
 *   gets its number after floods of strangers answered broadcasts. Once every
 *   number is given out, a new terminal's answer gives KORV_ERR_TOO_MANY_DEVICES
 *   and a search no longer reports it; known terminals keep their numbers. */
#define KORV_SEARCH_MAX_REPORTS 4096
#define KORV_MAX_NUMBERS 16384
#define KORV_NUMBERS_KEPT_FOR_QUERY 1024

/* A call on a locked terminal (see "Locked terminals" below) opens a session
 * first when it has none: it returns within this many milliseconds, the
 * password's key derivation included. */
#define KORV_LOCKED_DEADLINE_MS 3800

/* ---- Blocks shared by the device record and the section commands ---- */

typedef struct BaseInfoParam { /* 56 bytes, DevInfo bytes 4-59 */
    char szDeviceNo[20];
    int32_t iTimeZone;
    char szLicensePlate[32];
} BaseInfoParam;

typedef struct CmsParam { /* 104 bytes, DevInfo bytes 60-163 */
    int32_t iAddressType; /* 0 IP, 1 DOMAIN */
    char szIp[32];
    char szDomain[64];
    uint16_t usPort;
    uint8_t reserved[2];
} CmsParam;

typedef struct LocalEthParam { /* 97 bytes, DevInfo bytes 164-260 */
    uint8_t ucDhcpEnable;
    char szLocalIp[24];
    char szNetMask[24];
    char szGateWay[24];
    char szMac[24];
} LocalEthParam;

typedef struct WifiParam { /* 168 bytes, DevInfo bytes 264-431 */
    uint32_t uiWifiExist;
    uint8_t ucWorkMode;  /* 0 UsbWifi, 1 Client, 2 AP, 3 AP+Client */
    uint8_t ucAuthMode;  /* 0 WEP, 1 WPA-PSK, 2 WPA2-PSK */
    uint8_t ucCryptType; /* WEP: 0 ASCII, 1 HEX; WPA: 0 TKIP, 1 AES */
    uint8_t ucDhcpEnable;
    char szSsid[32];
    char szPasswd[32];
    uint8_t reserved[96];
} WifiParam;

typedef struct MobileNetParam { /* 129 bytes, DevInfo bytes 499-627 */
    uint8_t ucMobileNetType;
    char szApn[32];
    char szPhoneNo[24];
    char szUserName[36];
    char szUserPasswd[36];
} MobileNetParam;

typedef struct OsdParam { /* 5 bytes, DevInfo bytes 628-632 */
    uint8_t ucDeviceNoEnable;
    uint8_t ucChnNameEnable;
    uint8_t ucTimeEnable;
    uint8_t ucGpsEnable;
    uint8_t ucLPlateEnable;
} OsdParam;

typedef struct NetModeParam { /* 5 bytes, DevInfo bytes 633-637 */
    uint8_t ucNetType;        /* 0 3/4G, 1 WIFI, 2 3/4G+WIFI, 3 Ethernet */
    uint8_t reserved[3];
    uint8_t ucEnableHR808;
} NetModeParam;

/* ---- The device record: one terminal as the library reports it ---- */

typedef struct DevInfo { /* 696 bytes */
    int32_t iNo;
    BaseInfoParam stBase;
    CmsParam stCms;
    LocalEthParam stLocalEth;
    uint8_t reserved1[3];
    WifiParam stWifi;
    /* The access-point set, used instead of the station set in work mode 2. */
    char szApSsid[32];
    char szApPasswd[32];
    uint8_t ucApAuthMode;
    uint8_t ucApCryptType;
    uint8_t ucApDhcpEnable;
    MobileNetParam stMobileNet;
    OsdParam stOsd;
    NetModeParam stNetMode;
    uint8_t reserved2[58];
} DevInfo;

/* ---- Commands ---- */

typedef enum ConfigCmdType {
    CFG_BASE_INFO = 0,
    CFG_CMS = 1,
    CFG_LOCAL_ETH0 = 2,
    CFG_WIFI = 3,
    /* 4 is never sent */
    CFG_MOBILE_NET = 5,
    CFG_OSD = 6,
    CFG_NET_MODE = 7,
    CFG_SYNC_TIME = 8,
    CFG_RESET_ALL = 9
} ConfigCmdType;

typedef struct SyncTimeParam { /* 128 bytes */
    char szTime[128];          /* "%Y-%m-%d %H:%M:%S", zero to the end */
} SyncTimeParam;

typedef struct DevConfigCmd { /* 12 bytes (32-bit) or 16 (64-bit) */
    int32_t iNo;
    int32_t iCmdType; /* a ConfigCmdType */
    void* pParam;     /* payload of the type's size; null for CFG_RESET_ALL */
} DevConfigCmd;

#define KORV_CUSTOM_TEXT_SIZE 20480

typedef struct DevCustomCmd { /* 40964 bytes */
    int32_t iNo;
    char szRequest[KORV_CUSTOM_TEXT_SIZE];
    char szReply[KORV_CUSTOM_TEXT_SIZE];
} DevCustomCmd;

/* Called once per terminal and search, on the library's receiver thread. The
 * record belongs to the library and is valid only during the call. While it
 * runs no other search answer is received, so it should copy the record and
 * return; a blocking call made from it holds up every search for as long. */
typedef void (*DiscoveryCallback)(DevInfo* pDevInfo, void* pContext);

/* Called when, within one search, a second address answers with the identity
 * of a terminal already reported from another address in that search. The
 * library keeps the address the terminal first answered from in the search
 * (commands naming iNo go there) and does not follow the other one: a host
 * that learnt a terminal's identity could otherwise answer a search last and
 * receive the commands, passwords included, meant for that terminal. The
 * operator should be told; the two addresses are dotted-quad texts valid only
 * during the call. Each pair of terminal and other address is reported once
 * per search. Runs on the receiver thread like DiscoveryCallback, with the
 * same rules. */
typedef void (*AddressConflictCallback)(int32_t iNo, const char* szKeptIp, const char* szOtherIp,
                                        void* pContext);

/* ---- The six functions ---- */

/* Sets the library up. Safe to call more than once; always KORV_OK. */
KORV_API int KORVEXSDK_Initialize(void);

/* Opens the socket and starts the receiver thread. Safe to call more than once.
 * KORV_ERR_NOT_STARTED before KORVEXSDK_Initialize; KORV_ERR_SOCKET when the
 * system refuses the socket (a later call tries again). */
KORV_API int KORVEXSDK_StartWork(void);

/* Sends the discovery request to each text of the null-terminated list (at most
 * 8 used; texts that are no dotted-quad address are skipped) and returns at once;
 * each terminal that answers within 3 seconds is reported once per search through
 * the callback, with iNo set to the library's number for it (at most
 * KORV_SEARCH_MAX_REPORTS per search). The address a terminal first answers
 * from in a search is where commands naming it go; another address answering
 * with its identity in the same search is not followed but reported through
 * the AddressConflictCallback. A callback that throws loses only its own report. The list is read
 * before the call returns; a list holding only the null pointer sends nothing.
 * KORV_OK, or KORV_ERR_INVALID_ARG for a null callback or list. */
KORV_API int KORVEXSDK_StartSearchDevice(DiscoveryCallback callback, void* pContext,
                                         const char* const* ppBroadcastList);

/* Asks the terminal at a dotted-quad address; 0 with all 696 bytes of *pInfo
 * filled (iNo is the library's number for it) when it answers. A text that is
 * no dotted quad gives KORV_ERR_INVALID_ARG at once; silence gives
 * KORV_ERR_NO_ANSWER within KORV_DEADLINE_MS; a new terminal when every number
 * is given out, KORV_ERR_TOO_MANY_DEVICES. *pInfo is written only on success. */
KORV_API int KORVEXSDK_SearchDeviceByIp(const char* szIp, DevInfo* pInfo);

/* Sends one command to the terminal numbered pCmd->iNo, with exactly the type's
 * section from pCmd->pParam (none for CFG_RESET_ALL); 0 once it has applied it,
 * one of the refusals (KORV_ERR_REJECTED, KORV_ERR_NOT_UNDERSTOOD,
 * KORV_ERR_WRONG_TERMINAL) when it answered that it did not. A null command, type 4, an
 * unknown type or a null pParam for a type with a section give
 * KORV_ERR_INVALID_ARG, and a number no answer has named KORV_ERR_UNKNOWN_DEVICE,
 * at once. The second argument is reserved: callers pass 0, it is not used. */
KORV_API int KORVEXSDK_ConfigDevice(DevConfigCmd* pCmd, int iReserved);

/* Sends pCmd->szRequest (up to its first zero byte, at most 20479 bytes) to the
 * terminal numbered pCmd->iNo; 0 with the reply in pCmd->szReply, ended by a zero
 * byte when shorter than the area (a reply of all 20480 bytes has none). Nothing
 * is written past the area, and the area is written only on success. Failures
 * as for KORVEXSDK_ConfigDevice. The second argument is reserved, as there. */
KORV_API int KORVEXSDK_CustomDevice(DevCustomCmd* pCmd, int iReserved);

/* Sets the function told about address conflicts in searches (see
 * AddressConflictCallback) and its context; a null callback stops the reports.
 * May be called at any time, before or after StartWork; a conflict is reported
 * to the callback set when it is found. Always KORV_OK. */
KORV_API int KORVEXSDK_SetAddressConflictCallback(AddressConflictCallback callback, void* pContext);

/* Writes the dotted-quad address that commands naming iNo go to (the address
 * the terminal answered from, as StartSearchDevice and SearchDeviceByIp say)
 * into szIp, NUL-terminated; iSize is the area's size, at least 16. KORV_OK,
 * KORV_ERR_UNKNOWN_DEVICE for a number no answer has named, KORV_ERR_INVALID_ARG
 * for a null or too small area (nothing written), KORV_ERR_NOT_STARTED before
 * StartWork. Sends nothing. */
KORV_API int KORVEXSDK_GetDeviceAddress(int32_t iNo, char* szIp, int iSize);

/* The identity of the terminal numbered iNo, as 32 lower-case hex digits and a
 * NUL in szHex: the 16 bytes the terminal was made with, which no command
 * changes, so records kept about a terminal (a history, an inventory) can name
 * it across address and device number changes. Answers from what a search or
 * query has already reported; sends nothing. KORV_OK; KORV_ERR_NOT_STARTED;
 * KORV_ERR_INVALID_ARG for a null szHex; KORV_ERR_UNKNOWN_DEVICE for a number
 * no answer has named (szHex is then left alone). */
KORV_API int KORVEXSDK_GetDeviceIdentity(int iNo, char szHex[33]);

/* ---- Locked terminals ----
 *
 * A terminal with an administrator password is locked. Without the password
 * it reports itself as before, but with the Wi-Fi password, the access-point
 * password and the dial-up password zero-filled, and it applies nothing. With
 * the password the library opens a session with the terminal (both sides
 * prove that they hold the password; nothing on the wire lets an eavesdropper
 * test guesses) and seals every request and answer of it.
 *
 * For a locked terminal the functions above behave so:
 * - KORVEXSDK_StartSearchDevice reports it with the secret fields zero-filled.
 * - KORVEXSDK_SearchDeviceByIp returns the whole record, secrets included,
 *   through a session when a password is known for the terminal; without one
 *   it returns the record with the secret fields zero-filled, with KORV_OK as
 *   discovery does (KORVEXSDK_IsDeviceLocked then tells the two apart). A
 *   password the terminal refuses gives KORV_ERR_WRONG_PASSWORD and leaves
 *   *pInfo alone.
 * - KORVEXSDK_ConfigDevice and KORVEXSDK_CustomDevice give
 *   KORV_ERR_PASSWORD_NEEDED when no password is known for it and
 *   KORV_ERR_WRONG_PASSWORD when the terminal refuses the one given; nothing is
 *   applied in either case.
 * - Any of them may give KORV_ERR_IMPOSTOR, KORV_ERR_VERSION or
 *   KORV_ERR_TRY_LATER (see the codes above).
 * A session lasts while it is used (the terminal ends it after five minutes
 * idle, or after an hour); the library opens a new one by itself. While one
 * lasts, KORVEXSDK_SearchDeviceByIp on the terminal's address asks through it
 * at once, in one round trip. Opening one
 * takes a memory-hard key derivation from the password (a fraction of a
 * second, once per password and terminal) and two round trips.
 *
 * Passwords are kept in memory only, in pages that are never swapped where the
 * system allows it, and wiped when forgotten. Texts are 8-bit, at most 255
 * bytes, and the empty text is no password.
 */

/* Supplies the administrator password for one terminal: szTarget is its
 * dotted-quad address or its identity as 32 lower-case hex digits
 * (KORVEXSDK_GetDeviceIdentity); a null szTarget sets the password used for
 * every terminal that has none of its own. A password given for the identity
 * is used before one given for the address. The library copies it (the
 * caller wipes its own copy) and ends the sessions the old password opened.
 * The same password given again ends those sessions too, but keeps what it
 * proved: its derived key and the resumption token with which the next session
 * gets past waits that others' wrong passwords caused. KORV_OK;
 * KORV_ERR_INVALID_ARG for a target that is neither form, or a null,
 * empty or over-long password. Needs no StartWork. */
KORV_API int KORVEXSDK_SetPassword(const char* szTarget, const char* szPassword);

/* Forgets the password for szTarget (null: every password, the one for every
 * terminal included) and ends the sessions it opened, wiping them. KORV_OK
 * also when none was known; KORV_ERR_INVALID_ARG for a target of neither form. */
KORV_API int KORVEXSDK_ForgetPassword(const char* szTarget);
/* (Both work before KORVEXSDK_Initialize and StartWork, so a caller may supply
 * passwords first; KORVEXSDK_SetAdminPassword needs both, as the six do.) */

/* 1 when the terminal numbered iNo last reported itself locked, 0 when open,
 * KORV_ERR_UNKNOWN_DEVICE for a number no answer has named, KORV_ERR_NOT_STARTED
 * before StartWork. Sends nothing. */
KORV_API int KORVEXSDK_IsDeviceLocked(int iNo);

/* Sets (open terminal), changes or removes (szNewPassword null or "") the
 * administrator password of terminal iNo. On a locked terminal it needs its
 * current password supplied with KORVEXSDK_SetPassword first
 * (KORV_ERR_PASSWORD_NEEDED otherwise, KORV_ERR_WRONG_PASSWORD when refused).
 * On an open terminal it needs the terminal's setup code supplied with
 * KORVEXSDK_SetSetupCode first (KORV_ERR_SETUP_CODE_NEEDED otherwise, sending
 * nothing; KORV_ERR_WRONG_SETUP_CODE when refused; KORV_ERR_NO_SETUP_CODE from
 * a terminal of an earlier version that has none).
 * On success the library remembers the new password for that terminal by its
 * identity (and forgets it on removal) and forgets the setup code. Removing
 * the password of an open terminal is KORV_OK and changes nothing. An open
 * terminal that predates locking does not answer: KORV_ERR_NO_ANSWER. The new
 * password travels only as a key derived from it, sealed in a session opened
 * with the current password or the setup code, so neither an eavesdropper nor
 * a host that plays the terminal learns it; only under the open key (the
 * caller's explicit consent, for a terminal without a setup code) can a host
 * in between read it. Returns within KORV_LOCKED_DEADLINE_MS after the new
 * password's key derivation. */
KORV_API int KORVEXSDK_SetAdminPassword(int iNo, const char* szNewPassword);

/* Supplies the setup code of one terminal, the label printed on the unit
 * (vyr_terminal prints its terminals' codes): szTarget is its dotted-quad
 * address or its identity as 32 hex digits, as for KORVEXSDK_SetPassword (a
 * null szTarget is refused: a setup code belongs to one unit). Dashes and
 * spaces are ignored and letters may be typed in either case; at most 64
 * characters remain. KORVEXSDK_SetAdminPassword sets an open terminal's first
 * password in a session opened with this code, which a host in between can
 * neither read nor play.
 * szSetupCode "" (KORV_NO_SETUP_CODE) is the caller's explicit consent, asked
 * of the person, to set the first password of this terminal without a setup
 * code, under the open key: for terminals of an earlier version only, since
 * a host in between can then read it. A null szSetupCode forgets what was
 * given. The library keeps the code like a password (locked memory, wiped
 * when forgotten, and after the first password is set).
 * KORV_OK; KORV_ERR_INVALID_ARG for a target of neither form, a null target,
 * or a code with no character or too many. Needs no StartWork. */
#define KORV_NO_SETUP_CODE ""
KORV_API int KORVEXSDK_SetSetupCode(const char* szTarget, const char* szSetupCode);

/* ---- Layout checks: these records are a wire and binary interface ---- */

#define KORV_CHECK_OFFSET(type, field, off)                                                                  \
    KORV_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " must sit at " #off)
#define KORV_CHECK_SIZE(type, size)                                                                          \
    KORV_STATIC_ASSERT(sizeof(type) == (size), "sizeof(" #type ") must be " #size)

KORV_CHECK_SIZE(BaseInfoParam, 56);
KORV_CHECK_OFFSET(BaseInfoParam, iTimeZone, 20);
KORV_CHECK_OFFSET(BaseInfoParam, szLicensePlate, 24);
KORV_CHECK_SIZE(CmsParam, 104);
KORV_CHECK_OFFSET(CmsParam, szIp, 4);
KORV_CHECK_OFFSET(CmsParam, szDomain, 36);
KORV_CHECK_OFFSET(CmsParam, usPort, 100);
KORV_CHECK_SIZE(LocalEthParam, 97);
KORV_CHECK_OFFSET(LocalEthParam, szLocalIp, 1);
KORV_CHECK_OFFSET(LocalEthParam, szNetMask, 25);
KORV_CHECK_OFFSET(LocalEthParam, szGateWay, 49);
KORV_CHECK_OFFSET(LocalEthParam, szMac, 73);
KORV_CHECK_SIZE(WifiParam, 168);
KORV_CHECK_OFFSET(WifiParam, ucWorkMode, 4);
KORV_CHECK_OFFSET(WifiParam, ucAuthMode, 5);
KORV_CHECK_OFFSET(WifiParam, ucCryptType, 6);
KORV_CHECK_OFFSET(WifiParam, ucDhcpEnable, 7);
KORV_CHECK_OFFSET(WifiParam, szSsid, 8);
KORV_CHECK_OFFSET(WifiParam, szPasswd, 40);
KORV_CHECK_SIZE(MobileNetParam, 129);
KORV_CHECK_OFFSET(MobileNetParam, szApn, 1);
KORV_CHECK_OFFSET(MobileNetParam, szPhoneNo, 33);
KORV_CHECK_OFFSET(MobileNetParam, szUserName, 57);
KORV_CHECK_OFFSET(MobileNetParam, szUserPasswd, 93);
KORV_CHECK_SIZE(OsdParam, 5);
KORV_CHECK_OFFSET(OsdParam, ucLPlateEnable, 4);
KORV_CHECK_SIZE(NetModeParam, 5);
KORV_CHECK_OFFSET(NetModeParam, ucEnableHR808, 4);
KORV_CHECK_SIZE(SyncTimeParam, 128);

KORV_CHECK_SIZE(DevInfo, 696);
KORV_CHECK_OFFSET(DevInfo, stBase, 4);
KORV_CHECK_OFFSET(DevInfo, stBase.szDeviceNo, 4);
KORV_CHECK_OFFSET(DevInfo, stBase.iTimeZone, 24);
KORV_CHECK_OFFSET(DevInfo, stBase.szLicensePlate, 28);
KORV_CHECK_OFFSET(DevInfo, stCms, 60);
KORV_CHECK_OFFSET(DevInfo, stCms.szIp, 64);
KORV_CHECK_OFFSET(DevInfo, stCms.szDomain, 96);
KORV_CHECK_OFFSET(DevInfo, stCms.usPort, 160);
KORV_CHECK_OFFSET(DevInfo, stLocalEth, 164);
KORV_CHECK_OFFSET(DevInfo, stLocalEth.szLocalIp, 165);
KORV_CHECK_OFFSET(DevInfo, stLocalEth.szNetMask, 189);
KORV_CHECK_OFFSET(DevInfo, stLocalEth.szGateWay, 213);
KORV_CHECK_OFFSET(DevInfo, stLocalEth.szMac, 237);
KORV_CHECK_OFFSET(DevInfo, stWifi, 264);
KORV_CHECK_OFFSET(DevInfo, stWifi.ucWorkMode, 268);
KORV_CHECK_OFFSET(DevInfo, stWifi.ucAuthMode, 269);
KORV_CHECK_OFFSET(DevInfo, stWifi.ucCryptType, 270);
KORV_CHECK_OFFSET(DevInfo, stWifi.ucDhcpEnable, 271);
KORV_CHECK_OFFSET(DevInfo, stWifi.szSsid, 272);
KORV_CHECK_OFFSET(DevInfo, stWifi.szPasswd, 304);
KORV_CHECK_OFFSET(DevInfo, szApSsid, 432);
KORV_CHECK_OFFSET(DevInfo, szApPasswd, 464);
KORV_CHECK_OFFSET(DevInfo, ucApAuthMode, 496);
KORV_CHECK_OFFSET(DevInfo, ucApCryptType, 497);
KORV_CHECK_OFFSET(DevInfo, ucApDhcpEnable, 498);
KORV_CHECK_OFFSET(DevInfo, stMobileNet, 499);
KORV_CHECK_OFFSET(DevInfo, stMobileNet.szApn, 500);
KORV_CHECK_OFFSET(DevInfo, stMobileNet.szPhoneNo, 532);
KORV_CHECK_OFFSET(DevInfo, stMobileNet.szUserName, 556);
KORV_CHECK_OFFSET(DevInfo, stMobileNet.szUserPasswd, 592);
KORV_CHECK_OFFSET(DevInfo, stOsd, 628);
KORV_CHECK_OFFSET(DevInfo, stOsd.ucLPlateEnable, 632);
KORV_CHECK_OFFSET(DevInfo, stNetMode, 633);
KORV_CHECK_OFFSET(DevInfo, stNetMode.ucEnableHR808, 637);
KORV_CHECK_OFFSET(DevInfo, reserved2, 638);

KORV_CHECK_OFFSET(DevConfigCmd, iCmdType, 4);
KORV_CHECK_OFFSET(DevConfigCmd, pParam, 8);
KORV_CHECK_SIZE(DevConfigCmd, 8 + sizeof(void*)); /* 12 on 32-bit, 16 on 64-bit */
KORV_CHECK_SIZE(DevCustomCmd, 40964);
KORV_CHECK_OFFSET(DevCustomCmd, szRequest, 4);
KORV_CHECK_OFFSET(DevCustomCmd, szReply, 20484);

#undef KORV_CHECK_OFFSET
#undef KORV_CHECK_SIZE

KORV_EXTERN_C_END

#endif /* KORV_SDK_H */

// What the six library functions do: one UDP endpoint, one receiver thread,
// the pending requests and searches, and the terminal numbers. Blocking calls
// may come from any thread; the receiver thread hands them their answers
// through one mutex and condition variable.
#pragma once

#include "device_registry.h"
#include "korv_sdk.h"
#include "lock_crypto.h"
#include "password_book.h"
#include "udp_endpoint.h"
#include "wire.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace vyr::sdk {

class Engine {
public:
    // The process's one engine. It is never destroyed: the receiver thread runs
    // until the process ends (the interface has no shutdown call).
    static Engine& instance();

    int initialize();
    int startWork();
    int startSearch(DiscoveryCallback callback, void* context, const char* const* broadcastList);
    int queryByIp(const char* address, DevInfo* info);
    int config(const DevConfigCmd* cmd);
    int custom(DevCustomCmd* cmd);
    int setConflictCallback(AddressConflictCallback callback, void* context);
    int deviceAddress(std::int32_t number, char* text, int size);
    int identity(std::int32_t number, char hex[33]);

    // Locked terminals (sdk_engine_lock.cpp).
    int setPassword(const char* target, const char* password);
    int forgetPassword(const char* target);
    int isLocked(std::int32_t number);
    int setAdminPassword(std::int32_t number, const char* newPassword);
    int setSetupCode(const char* target, const char* code);

private:
    using Clock = std::chrono::steady_clock;

    // One blocking request and what answers it.
    struct Exchange {
        in_addr to{};
        wire::MsgType expected{};
        wire::MsgType alsoExpected{}; // a second answer type (the same when there is none)
        std::uint32_t txid = 0; // set before the call: sent with this txid, else a fresh one
        // Looks at each answer of an expected type; false drops it and the
        // exchange waits on. Null takes the first.
        std::function<bool(Exchange&, const wire::Message&, std::span<const std::uint8_t>)> accept;
        std::optional<wire::Message> answer;
        std::optional<wire::Message> inner; // what a sealed answer carried
    };

    // A session with one locked (or, to set its password, open) terminal.
    struct ClientSession {
        wire::SessionId id = 0;
        in_addr address{};
        std::string source; // the password book entry that opened it; "-" for an open terminal
        lock::Key toTerminal, toWorkstation;
        std::uint64_t nextSeq = 1;
    };

    // What a session that proved the password leaves for the next HELLO to
    // that terminal: it gets past waits that others at this address caused.
    struct ResumeToken {
        std::string source; // the password book entry it was proved with
        wire::SessionId id = 0;
        lock::Key key;
    };

    struct Search {
        DiscoveryCallback callback = nullptr;
        void* context = nullptr;
        std::vector<in_addr> targets;
        Clock::time_point started;
        std::size_t sendsDone = 0;
        // Each terminal reported, with the address it first answered from.
        std::map<wire::Identity, in_addr> reported;
        // (number, other address) pairs already reported as conflicts.
        std::set<std::pair<std::int32_t, std::uint32_t>> conflicts;
        std::vector<std::uint8_t> datagram;
    };

    struct Report {
        DiscoveryCallback callback;
        void* context;
        DevInfo info;
    };

    struct Conflict {
        AddressConflictCallback callback;
        void* context;
        std::int32_t number;
        in_addr kept;
        in_addr other;
    };

    // What one round of received datagrams has to tell the callers.
    struct Reports {
        std::vector<Report> found;
        std::vector<Conflict> conflicts;
        void clear()
        {
            found.clear();
            conflicts.clear();
        }
    };

    Engine() = default;
    bool started() const;

    // Sends `request` to `to` and waits, sending again on the retry schedule,
    // for an answer of type `expected` from that address with the same txid.
    // Returns the answer, or sets `result` to the failure. Each call sends
    // from a socket of its own: datagrams to a silent address wait in the
    // kernel for address resolution, charged to the socket that sent them,
    // and on one shared socket they would leave no room for calls to
    // terminals that answer.
    std::optional<wire::Message> exchange(in_addr to, wire::Body request, wire::MsgType expected,
                                          int& result);
    // The same for a prepared exchange: `build` makes the datagram for the txid
    // given, and the call gives up at `deadline`.
    bool exchangeUntil(Exchange& ex, const std::function<std::vector<std::uint8_t>(std::uint32_t)>& build,
                       Clock::time_point deadline, int& result);

    // The lock's parts (sdk_engine_lock.cpp).
    // The key a session is opened with: the terminal's password, the open key
    // (an open terminal), or its setup code (an open terminal's first password).
    enum class KeySource { Password, Open, Setup };
    int openSession(const KnownDevice& device, KeySource keySource, Clock::time_point deadline);
    std::optional<wire::Message> sessionCall(const KnownDevice& device, KeySource keySource,
                                             const wire::Body& inner, wire::MsgType expected,
                                             Clock::time_point deadline, int& result);
    // Whether nothing for this terminal may go plain: it was seen locked, or a
    // session or a password for its identity is held. Caller holds mutex_.
    bool mustSeal(const KnownDevice& device) const;
    int lockedQuery(const KnownDevice& device, std::int32_t number, DevInfo* info, Clock::time_point start);
    // Caller holds mutex_; samePassword: the password given again, so its
    // derived keys and resumption tokens stay.
    void endSessions(const std::string& source, bool everything, bool samePassword = false);

    std::uint32_t freshTxid(); // caller holds mutex_
    // What the registry knows of a number, read under mutex_ (not held by the caller).
    std::optional<KnownDevice> knownDevice(std::int32_t number);
    void receiverLoop();
    void receiveOnce(std::vector<std::uint8_t>& buffer, Reports& reports);
    // Caller holds mutex_.
    void handleDatagram(std::span<const std::uint8_t> bytes, const sockaddr_in& from, Reports& reports);
    // A DEVICE or LOCKED_DEVICE answer to a search; lockSchemes is 0 for an open terminal.
    void handleDiscoveryAnswer(Search& search, const wire::Identity& identity, const DevInfo& info,
                               std::uint8_t lockSchemes, in_addr from, Reports& reports);
    static void deliver(Reports& reports);
    std::optional<Clock::duration> sendDueDiscoveries(); // time until the next one, if any

    std::mutex mutex_;
    std::mutex startMutex_; // serialises Initialize and StartWork
    std::atomic<bool> initialized_{false};
    std::atomic<bool> working_{false};
    std::unique_ptr<UdpEndpoint> endpoint_; // set once, before working_

    std::thread receiver_;
    std::mt19937 random_;
    std::map<std::uint32_t, Search> searches_;
    DeviceRegistry registry_;
    AddressConflictCallback conflictCallback_ = nullptr;
    void* conflictContext_ = nullptr;
    PasswordBook passwords_;
    PasswordBook setupCodes_; // an empty entry: consent to the open key
    std::map<wire::Identity, ClientSession> sessions_;
    // Keys derived from passwords, by terminal, with the book entry they came from.
    std::map<wire::Identity, std::pair<std::string, lock::Key>> derivedKeys_;
    std::map<wire::Identity, ResumeToken> resumeTokens_;
};

} // namespace vyr::sdk

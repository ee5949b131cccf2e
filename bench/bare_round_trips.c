/* The round trips of an apply of six sections with read-back, made by a bare
 * C client through the library and nothing else: per terminal a query, the six
 * section commands (built from the record, with bench_fleet's document's
 * values), a query to read back; N terminals at once, each request tried up to
 * ATTEMPTS times while the terminal stays silent. What vyrctl does beyond this
 * (building the commands from a document, comparing, the history, the output)
 * is its own cost; bench_fleet prints the two side by side.
 *
 *   bare_round_trips FIRST-ADDRESS COUNT PARALLEL ATTEMPTS
 *
 * Prints "seconds S failed F". Only for played terminals inside a private
 * network namespace (bench_fleet runs it there). */
#include "korv_sdk.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static unsigned g_first;
static int g_count, g_attempts;
static int g_next, g_failed;
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;

static int query(const char* ip, DevInfo* info)
{
    int rc = KORV_ERR_NO_ANSWER;
    for (int a = 0; a < g_attempts && rc == KORV_ERR_NO_ANSWER; ++a)
        rc = KORVEXSDK_SearchDeviceByIp(ip, info);
    return rc;
}

static int sendSection(int no, int type, void* payload)
{
    DevConfigCmd cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.iNo = no;
    cmd.iCmdType = type;
    cmd.pParam = payload;
    int rc = KORV_ERR_NO_ANSWER;
    for (int a = 0; a < g_attempts && rc == KORV_ERR_NO_ANSWER; ++a)
        rc = KORVEXSDK_ConfigDevice(&cmd, 0);
    return rc;
}

static int applyOne(const char* ip)
{
    DevInfo info;
    if (query(ip, &info) != KORV_OK)
        return -1;
    CmsParam cms = info.stCms;
    snprintf(cms.szIp, sizeof cms.szIp, "10.50.0.1");
    cms.usPort = 7000;
    LocalEthParam eth = info.stLocalEth;
    snprintf(eth.szNetMask, sizeof eth.szNetMask, "255.255.0.0");
    snprintf(eth.szGateWay, sizeof eth.szGateWay, "10.0.0.254");
    NetModeParam mode = info.stNetMode;
    mode.ucNetType = 3;
    mode.ucEnableHR808 = 1;
    WifiParam wifi = info.stWifi;
    wifi.ucWorkMode = 1;
    wifi.ucAuthMode = 1;
    wifi.ucCryptType = 0;
    wifi.ucDhcpEnable = 0;
    snprintf(wifi.szSsid, sizeof wifi.szSsid, "fleet-net");
    snprintf(wifi.szPasswd, sizeof wifi.szPasswd, "bench-pass");
    MobileNetParam mobile = info.stMobileNet;
    mobile.ucMobileNetType = 1;
    snprintf(mobile.szApn, sizeof mobile.szApn, "fleet.apn");
    snprintf(mobile.szPhoneNo, sizeof mobile.szPhoneNo, "#777");
    snprintf(mobile.szUserName, sizeof mobile.szUserName, "u");
    snprintf(mobile.szUserPasswd, sizeof mobile.szUserPasswd, "p");
    OsdParam osd = {0, 0, 0, 1, 0};
    if (sendSection(info.iNo, CFG_CMS, &cms) != KORV_OK || sendSection(info.iNo, CFG_LOCAL_ETH0, &eth) != KORV_OK ||
        sendSection(info.iNo, CFG_NET_MODE, &mode) != KORV_OK || sendSection(info.iNo, CFG_WIFI, &wifi) != KORV_OK ||
        sendSection(info.iNo, CFG_MOBILE_NET, &mobile) != KORV_OK || sendSection(info.iNo, CFG_OSD, &osd) != KORV_OK)
        return -1;
    DevInfo after;
    return query(ip, &after) == KORV_OK ? 0 : -1;
}

static void* worker(void* unused)
{
    (void)unused;
    for (;;) {
        pthread_mutex_lock(&g_mutex);
        const int i = g_next++;
        pthread_mutex_unlock(&g_mutex);
        if (i >= g_count)
            return NULL;
        struct in_addr a;
        a.s_addr = htonl(g_first + (unsigned)i);
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a, ip, sizeof ip);
        if (applyOne(ip) != 0) {
            pthread_mutex_lock(&g_mutex);
            ++g_failed;
            pthread_mutex_unlock(&g_mutex);
        }
    }
}

int main(int argc, char** argv)
{
    struct in_addr first;
    if (argc != 5 || inet_pton(AF_INET, argv[1], &first) != 1) {
        fprintf(stderr, "usage: bare_round_trips FIRST-ADDRESS COUNT PARALLEL ATTEMPTS\n");
        return 2;
    }
    g_first = ntohl(first.s_addr);
    g_count = atoi(argv[2]);
    const int parallel = atoi(argv[3]);
    g_attempts = atoi(argv[4]);
    if (g_count < 1 || parallel < 1 || parallel > 256 || g_attempts < 1) {
        fprintf(stderr, "bare_round_trips: bad numbers\n");
        return 2;
    }
    KORVEXSDK_Initialize();
    if (KORVEXSDK_StartWork() != KORV_OK)
        return 3;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pthread_t threads[256];
    const int n = parallel < g_count ? parallel : g_count;
    for (int t = 0; t < n; ++t)
        pthread_create(&threads[t], NULL, worker, NULL);
    for (int t = 0; t < n; ++t)
        pthread_join(threads[t], NULL);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("seconds %.6f failed %d\n",
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9, g_failed);
    return 0;
}

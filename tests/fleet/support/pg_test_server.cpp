/*
 * Runs a private, throwaway PostgreSQL server inside a temporary folder. The constructor does the
 * whole setup in order, from finding the programs and choosing a user to creating the cluster,
 * database and role, and it returns at the first failure with the reason in error_. External
 * programs go through run(), with asServerUser() wrapping the server's own, so mode_ must be
 * settled before the first wrapped call. SQL goes through libpq over a socket in that same folder,
 * and running_ tells the destructor whether to stop the server.
 */
#include "pg_test_server.h"

#include "terminal_process.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vyr::testing_support {

namespace {

namespace fs = std::filesystem;

// Whether this process is root of the machine's own user namespace (not root
// mapped from an ordinary user).
bool machineRoot()
{
    if (::geteuid() != 0)
        return false;
    std::ifstream map("/proc/self/uid_map");
    long inside = -1, outside = -1, count = -1;
    // The initial namespace reads "0 0 4294967295", while a container's "0 100000 65536" fails on
    // the outside id. If the file cannot be opened, inside stays -1 and the answer is false.
    map >> inside >> outside >> count;
    return inside == 0 && outside == 0 && count == 4294967295L;
}

// The newest installed server's programs (Debian keeps them per version).
std::string serverBin()
{
    std::string best;
    std::error_code ec;
    // With ec, a missing directory gives an empty loop instead of an exception, so the result is
    // an empty string.
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (fs::exists(e.path() / "bin" / "pg_ctl") && e.path().string() > best)
            best = e.path().string();
    return best.empty() ? best : best + "/bin";
}

} // namespace

PgTestServer::PgTestServer(bool durable, bool tls) : durable_(durable), tls_(tls)
{
    bin_ = serverBin();
    if (bin_.empty()) {
        error_ = "no PostgreSQL server installed (Debian package postgresql; scripts/setup.sh)";
        return;
    }
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/vyr_pg_XXXXXX";
    if (!::mkdtemp(pattern)) {
        error_ = "cannot make a folder under /tmp";
        return;
    }
    dir_ = pattern;
    // PostgreSQL refuses to run as root. Real root switches to the postgres account, which must
    // own the folder because mkdtemp makes it 0700; root inside a user namespace takes mode 2
    // instead.
    if (machineRoot()) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            error_ = "running as root, and there is no postgres account to run the server as";
            return;
        }
        if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            error_ = "cannot hand " + dir_ + " to postgres";
            return;
        }
        mode_ = 1;
    } else if (::geteuid() == 0) {
        mode_ = 2;
    }
    // Process id 45678 gives 20000 + 15678 = 35678; the range is 20000 to 49999.
    if (tls_) {
        // A port of this process's own, so test programs run side by side do not meet.
        port_ = 20000 + int(::getpid() % 30000);
        for (const char* name : {"server", "impostor"}) {
            const std::string base = dir_ + "/" + name;
            if (!run({"openssl", "req", "-new", "-x509", "-days", "2", "-nodes", "-subj", "/CN=localhost",
                      "-keyout", base + ".key", "-out", base + ".crt"}))
                return;
        }
        ::chmod((dir_ + "/server.key").c_str(), 0600); // the server refuses a key others can read
        // openssl ran without asServerUser(), so here root owns the files and postgres could not
        // read a 0600 key.
        if (mode_ == 1) {
            const passwd* pw = ::getpwnam("postgres");
            if (::chown((dir_ + "/server.key").c_str(), pw->pw_uid, pw->pw_gid) != 0 ||
                ::chown((dir_ + "/server.crt").c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                error_ = "cannot hand the certificate to postgres";
                return;
            }
        }
    }
    if (!run(asServerUser({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "vyr_owner", "-A", "trust", "-E",
                           "UTF8", "--locale=C", "--no-sync"})))
        return;
    if (!start())
        return;
    // CREATE DATABASE cannot run inside a transaction, so each statement gets its own call.
    if (!sql("CREATE DATABASE vyr_history") || !sql("CREATE ROLE vyr_workstation LOGIN")) {
        stop();
        return;
    }
}

PgTestServer::~PgTestServer()
{
    // The server must stop before its data folder is deleted.
    if (running_)
        stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

std::vector<std::string> PgTestServer::asServerUser(std::vector<std::string> argv) const
{
    std::vector<std::string> prefix;
    if (mode_ == 1)
        prefix = {"runuser", "-u", "postgres", "--"};
    else if (mode_ == 2)
        prefix = {"unshare", "--user", "--map-user=1", "--map-group=1", "--"};
    // The prefix ends in "--", so the wrapped program's options are not taken as the wrapper's.
    prefix.insert(prefix.end(), argv.begin(), argv.end());
    return prefix;
}

bool PgTestServer::run(std::vector<std::string> argv)
{
    ChildProcess p;
    const std::string logs = dir_ + "/logs";
    fs::create_directories(logs);
    if (!p.start(argv, logs)) {
        error_ = p.error();
        return false;
    }
    const int status = p.waitExit(std::chrono::seconds(60));
    if (status != 0) {
        // In mode 1, argv[0] is only "runuser"; argv[4] is then the wrapped program's path.
        error_ = argv[0] + " " + (argv.size() > 4 ? argv[4] : "") + " failed (" + std::to_string(status) +
                 "): " + p.errors() + p.output();
        return false;
    }
    return true;
}

bool PgTestServer::start()
{
    // Without TLS, the empty listen_addresses leaves only the Unix socket in dir_, and the port
    // merely names the socket file.
    std::string options = "-k " + dir_ + " -p " + std::to_string(port_);
    if (tls_)
        options += " -c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=" + dir_ +
                   "/server.crt -c ssl_key_file=" + dir_ + "/server.key";
    else
        options += " -c listen_addresses=''";
    if (!durable_)
        options += " -F";
    running_ = run(asServerUser(
        {bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-o", options, "-w", "start"}));
    return running_;
}

bool PgTestServer::stop()
{
    const bool stopped =
        run(asServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "stop"}));
    // A failed stop leaves running_ set, so the destructor tries again.
    if (stopped)
        running_ = false;
    return stopped;
}

std::string PgTestServer::url(const std::string& role) const
{
    // An empty host before the slash plus a folder as the host parameter makes libpq use the Unix
    // socket, even when TLS is on.
    return "postgresql://" + role + "@/vyr_history?host=" + dir_ + "&port=" + std::to_string(port_);
}

// Opens a fresh connection per call. Only the first column is appended to rows, which is not
// cleared first, and a NULL arrives as an empty string.
bool PgTestServer::sql(const std::string& text, std::vector<std::string>* rows)
{
    // Before the history database exists, the maintenance one.
    const std::string target =
        text.starts_with("CREATE DATABASE") || text.starts_with("CREATE ROLE")
            ? "postgresql://vyr_owner@/postgres?host=" + dir_ + "&port=" + std::to_string(port_)
            : url();
    PGconn* c = PQconnectdb(target.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        error_ = PQerrorMessage(c);
        PQfinish(c);
        return false;
    }
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, text.c_str());
    const auto status = PQresultStatus(r);
    const bool good = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!good)
        error_ = PQresultErrorMessage(r);
    else if (rows)
        for (int i = 0; i < PQntuples(r); ++i)
            rows->push_back(PQgetvalue(r, i, 0));
    PQclear(r);
    PQfinish(c);
    return good;
}

bool PgTestServer::grantWorkstation()
{
    // Sent as one string, both grants run in a single transaction, so a missing table undoes both.
    return sql("GRANT SELECT, INSERT ON commands TO vyr_workstation;"
               "GRANT SELECT ON history_schema, inventory TO vyr_workstation;");
}

} // namespace vyr::testing_support

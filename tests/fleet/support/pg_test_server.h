// A PostgreSQL server of a test's own: initdb into a fresh folder under /tmp,
// pg_ctl serving only on a Unix socket in that folder (no TCP port), stopped
// and removed by the destructor. The server refuses to run as root: as the
// machine's root the server runs as the "postgres" account (runuser); as root
// in a user namespace (scripts/netns-run for an ordinary user) as a user of a
// nested namespace; otherwise as the caller.
//
// Roles: "vyr_owner" (the database's owner, makes the schema) and
// "vyr_workstation" (LOGIN only; grant() gives it what a workstation needs).
// Local connections are trusted, so no URL carries a password.
#pragma once

#include <string>
#include <vector>

namespace vyr::testing_support {

class PgTestServer {
public:
    // Makes the cluster and starts it; ok() tells whether it runs.
    // `durable`: fsync as a real server does (for figures); tests run without.
    // `tls`: also listens on 127.0.0.1:tcpPort() with TLS, its certificate
    // (CN=localhost) self-signed in certificate(); impostorCertificate() is
    // another such certificate the server does not hold.
    explicit PgTestServer(bool durable = false, bool tls = false);
    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    bool ok() const { return running_; }
    const std::string& error() const { return error_; }

    bool stop();
    bool start();

    // postgresql:// URL of the history database for a role (Unix socket).
    std::string url(const std::string& role = "vyr_owner") const;
    int tcpPort() const { return port_; }
    std::string certificate() const { return dir_ + "/server.crt"; }
    std::string impostorCertificate() const { return dir_ + "/impostor.crt"; }
    // Runs SQL as the owner on the history database; the first column of
    // each row of the last statement; false with error().
    bool sql(const std::string& text, std::vector<std::string>* rows = nullptr);
    // Gives the workstation role SELECT and INSERT on the history, SELECT on
    // the schema version and the inventory (what the manual page says to grant).
    bool grantWorkstation();

private:
    bool run(std::vector<std::string> argv);
    std::vector<std::string> asServerUser(std::vector<std::string> argv) const;

    std::string dir_, bin_, error_;
    bool durable_ = false;
    bool tls_ = false;
    int port_ = 5432;
    bool running_ = false;
    int mode_ = 0; // 0 as the caller, 1 runuser postgres, 2 nested user namespace
};

} // namespace vyr::testing_support

/*
 * Keeps the history in a local SQLite file and, when a server URL is given, passes it on to a
 * shared PostgreSQL server. record() writes entries and their queue places locally and wakes the
 * sender thread, whose shareQueue() moves queued batches to the server and dequeues them once the
 * server has them. The read functions first push the queue, then ask the server and merge in what
 * is still local, or fall back to the local file. Locks are taken in the order serverMutex_,
 * mutex_, then wakeMutex_ or reportMutex_; taking them the other way round can deadlock.
 */
#include "history.h"

#include "files.h"
#include "pg_history_store.h"
#include "sqlite_history_store.h"
#include "user_folders.h"
#include "user_identity.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

namespace vyr::fleet {

namespace {

// How long after a failed attempt the server is left alone; the records wait
// in the local queue meanwhile.
constexpr auto kRetryAfter = std::chrono::seconds(5);
// Records sent to the server in one statement.
constexpr std::size_t kBatch = 1000;
// How long the sending thread lets records gather after one comes, unless a
// whole batch is there sooner: a run's records reach the server in a few
// large transactions (each one a flush on the server) rather than one per
// group the run's writer makes.
constexpr auto kGather = std::chrono::milliseconds(250);

// A terminal as the "last outcome" counts it: by identity where known.
std::string terminalOf(const HistoryEntry& e)
{
    // An entry without an identity is counted by its address, so it does not merge with entries of
    // the same terminal that carry one.
    return e.identity.empty() ? e.address : e.identity;
}

} // namespace

std::string jsonEscape(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// Builds a flat object whose values are strings, in the order given and with repeated names kept:
// a=1, b=2 gives {"a":"1","b":"2"}, and no fields give {}. fieldsFromJson relies on this shape.
std::string fieldsToJson(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += '"' + jsonEscape(fields[i].first) + "\":\"" + jsonEscape(fields[i].second) + '"';
    }
    return out + "}";
}

// The fields are zero-padded to a fixed width, so comparing two of these texts as strings compares
// the times. The since filter in matchesQuery, the sort in read and the merge in latestPerTerminal
// depend on that; a change of format would break them.
std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    // Seconds and milliseconds come from the same reading of the clock, so they cannot disagree
    // across a second's boundary.
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    return buf;
}

namespace {

// A version 4 UUID's text from 16 random bytes.
std::string recordKeyFrom(unsigned char b[16])
{
    // Changes the caller's bytes in place: the high half of byte 6 becomes 4 (0xFF turns into
    // 0x4F), and the top two bits of byte 8 become 10 (0xFF turns into 0xBF). The other 122 bits
    // stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 dashes, the 36 characters reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 0x0F];
    }
    return text;
}

void initRandom()
{
    // sodium_init returns 1 when the library is already initialised, so calling this before each
    // use is fine and only a negative result is a failure.
    if (sodium_init() < 0)
        std::abort(); // no source of randomness: no key can be trusted to be unique
}

} // namespace

std::string newRecordKey()
{
    initRandom();
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    return recordKeyFrom(b);
}

bool matchesQuery(const HistoryEntry& e, const HistoryQuery& q)
{
    // The lowered copy serves the identity comparison, which expects stored identities in lower
    // case; address and device number are compared exactly as typed.
    std::string lowered = q.target;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // An empty criterion matches everything and those given must all hold. The since bound is
    // inclusive, and a shortened time works too, because a prefix sorts before the longer texts
    // that begin with it.
    return (q.target.empty() || e.address == q.target || e.identity == lowered || e.deviceNo == q.target) &&
           (q.since.empty() || e.at >= q.since) &&
           (q.workstation.empty() || e.workstation == q.workstation) &&
           (q.outcome.empty() || e.outcome == q.outcome);
}

std::string History::defaultPath()
{
    if (const auto p = platform::environmentText("VYR_HISTORY_DB"))
        return *p;
    const char separator = platform::pathSeparator();
    return platform::userDataFolder() + separator + "vyr_config" + separator + "history.sqlite";
}

// With an empty server URL no sender thread is started and the history stays local.
History::History(std::string path, ProblemSink onProblem)
    : History(HistoryLocation{std::move(path), {}}, std::move(onProblem))
{
}

History::History(HistoryLocation location, ProblemSink onProblem)
    : location_(std::move(location)), onProblem_(std::move(onProblem)), workstation_(platform::hostName()),
      user_(platform::loginName())
{
    {
        std::lock_guard lock(mutex_);
        openLocked();
    }
    if (location_.serverUrl.empty())
        return;
    if (std::string why = checkServerUrl(location_.serverUrl); !why.empty()) {
        // Not the URL itself in the message: it may hold the password.
        if (onProblem_)
            onProblem_("history: " + why + "; the history stays in " + location_.file);
        // Without server_, the other methods treat this object as one that was never given a
        // server, so a bad URL costs the sharing but not the local history.
        location_.serverUrl.clear();
        return;
    }
    // server_ must be set before the thread starts: the sender uses it, and record() tests it
    // without a lock, which holds because it is not reassigned afterwards. woken_ needs no lock
    // here since no other thread exists yet.
    server_ = std::make_unique<PgHistoryStore>(location_.serverUrl);
    // The first attempt starts now, beside the terminals' work.
    woken_ = true;
    sender_ = std::thread(&History::senderLoop, this);
}

History::~History()
{
    {
        // Set under wakeMutex_ so that the sender cannot test its condition, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (sender_.joinable())
        sender_.join();
    if (!server_)
        return;
    std::string ignored;
    // The sender has been joined, so this last round is the one that sends a partial batch too. It
    // is not forced: within 5 seconds of a failed attempt it returns at once, and closing does not
    // wait again for a server that has just failed.
    shareQueue(false, ignored);
    if (const std::size_t left = unsharedCount())
        report(std::to_string(left) + " record" + (left == 1 ? " is" : "s are") +
               " not yet shared with the history server; kept here, they are sent by the next command "
               "that reaches it");
}

HistoryLocation History::defaultLocation()
{
    HistoryLocation l;
    l.file = defaultPath();
    if (const auto url = platform::environmentText("VYR_HISTORY_URL"))
        l.serverUrl = *url;
    return l;
}

std::string History::checkServerUrl(const std::string& url)
{
    return PgHistoryStore::checkUrl(url);
}

void History::report(const std::string& message)
{
    const std::string line = "history " + location_.file + ": " + message;
    std::lock_guard lock(reportMutex_);
    // The set lets an identical line through once, so a fault that repeats for each record is told
    // a single time. The handler runs under reportMutex_, and sometimes under mutex_ as well (from
    // openLocked), so it must not call back into this object.
    if (reported_.insert(line).second && onProblem_)
        onProblem_(line);
}

void History::reportServer(const std::string& message)
{
    const std::string line = "history server " + location_.serverUrl + ": " + message;
    std::lock_guard lock(reportMutex_);
    if (reported_.insert(line).second && onProblem_)
        onProblem_(line);
}

bool History::usable() const
{
    std::lock_guard lock(mutex_);
    return local_ != nullptr;
}

bool History::openLocked()
{
    // The caller holds mutex_. A failed open is remembered in failed_ and not tried again for the
    // life of the object; local_ is set only after a successful open, so a non-null local_ is an
    // open store.
    if (local_)
        return true;
    if (failed_)
        return false;
    auto store = std::make_unique<SqliteHistoryStore>(location_.file);
    std::string error;
    if (!store->open(error)) {
        report(error + "; commands go on without a history");
        failed_ = true;
        return false;
    }
    local_ = std::move(store);
    return true;
}

bool History::record(HistoryEntry e)
{
    std::vector<HistoryEntry> one;
    one.push_back(std::move(e));
    return record(std::move(one));
}

bool History::record(std::vector<HistoryEntry> entries)
{
    if (entries.empty())
        return true;
    const std::string now = utcNow();
    // The random bytes of every new key at once: one call to the system's
    // source instead of one per record.
    std::size_t keyless = 0;
    for (const HistoryEntry& e : entries)
        keyless += e.key.empty();
    // Sixteen bytes for each entry without a key: three entries of which one has a key need 32. An
    // entry that brings its own key, time, workstation or user keeps it.
    std::vector<unsigned char> random(keyless * 16);
    if (keyless) {
        initRandom();
        randombytes_buf(random.data(), random.size());
    }
    unsigned char* nextRandom = random.data();
    for (HistoryEntry& e : entries) {
        if (e.key.empty()) {
            // Keys are given before either store sees the entries, so a record carries the same
            // key in the file and on the server however often it is sent.
            e.key = recordKeyFrom(nextRandom);
            nextRandom += 16;
        }
        if (e.at.empty())
            e.at = now;
        if (e.workstation.empty())
            e.workstation = workstation_;
        if (e.user.empty())
            e.user = user_;
    }
    std::string error;
    {
        std::lock_guard lock(mutex_);
        // With a server, the records and their places in the queue in one transaction.
        if (openLocked() &&
            (server_ ? local_->appendQueued(entries, error) : local_->append(entries, error))) {
            if (!server_)
                return true;
            // Taken while mutex_ is still held, hence mutex_ before wakeMutex_. The count lets the
            // sender stop gathering early once a whole batch is there.
            std::lock_guard wakeLock(wakeMutex_);
            woken_ = true;
            gathered_ += entries.size();
            wake_.notify_all();
            return true;
        }
    }
    // An empty error means the file could not be opened at all, which openLocked has already
    // reported.
    if (!server_) {
        if (!error.empty())
            report("a record was dropped: " + error);
        return false;
    }
    // What the local file cannot take goes straight to the server, or is lost (and said so).
    std::lock_guard serverLock(serverMutex_);
    if (server_->append(entries, error))
        return true;
    report(std::to_string(entries.size()) + " record" + (entries.size() == 1 ? " was" : "s were") +
           " dropped (neither the local file nor the server took them): " + error);
    return false;
}

void History::senderLoop()
{
    // The first attempt (what an earlier run left) goes at once.
    bool gather = false;
    for (;;) {
        {
            std::unique_lock lock(wakeMutex_);
            // The timeout is the retry clock: with nothing new recorded the loop still goes round
            // every 5 seconds and tries whatever an earlier failure left in the queue.
            wake_.wait_for(lock, kRetryAfter, [&] { return woken_ || stopping_; });
            // After a wake, waits up to 250 ms more, or until 1000 records have gathered. A round
            // started by the timeout skips this, as no new records are arriving.
            if (gather && woken_)
                wake_.wait_for(lock, kGather, [&] { return stopping_ || gathered_ >= kBatch; });
            // The destructor sends what is left itself.
            if (stopping_)
                return;
            woken_ = false;
            gathered_ = 0;
            gather = true;
        }
        std::string ignored;
        // Called with wakeMutex_ released, because shareQueue takes serverMutex_ and mutex_, and
        // record() takes wakeMutex_ while holding mutex_.
        shareQueue(false, ignored, true);
    }
}

bool History::shareQueue(bool force, std::string& error, bool wholeBatches)
{
    std::lock_guard serverLock(serverMutex_);
    if (!server_)
        return true;
    // Unforced calls keep the pause after a failure; reads and shareNow pass force and try at
    // once. If an attempt fails at 0 s and a record wakes the sender at 3 s, that round ends here
    // and the next timed one comes shortly after 8 s.
    if (!force && lastAttemptFailed_ && std::chrono::steady_clock::now() - lastFailure_ < kRetryAfter) {
        error = "the server did not answer a moment ago";
        return false;
    }
    for (bool first = true;; first = false) {
        std::vector<SqliteHistoryStore::Queued> batch;
        {
            std::lock_guard lock(mutex_);
            if (!openLocked()) {
                error = "the local history cannot be opened";
                return false;
            }
            // Beyond the first, only whole batches when asked: what came
            // while one was sent waits to grow (see senderLoop).
            const std::size_t queued = local_->queuedCount();
            // With 2300 records queued, the sender's call sends 1000 and 1000 and leaves 300 for a
            // later round, while a call without wholeBatches sends the 300 too. The first batch
            // goes whatever its size, so a small queue is not held back for ever.
            if (queued == 0 || (wholeBatches && !first && queued < kBatch)) {
                lastAttemptFailed_ = false;
                return true;
            }
            auto rows = local_->oldestQueued(kBatch, error);
            if (!rows) {
                report("the queue for the server cannot be read: " + error);
                return false;
            }
            batch = std::move(*rows);
        }
        // Three parallel lists: position i in each belongs to the same queued row. mutex_ is free
        // from here until the dequeue, so record() can go on writing locally while the server is
        // slow.
        std::vector<HistoryEntry> entries;
        std::vector<std::string> fieldsJson;
        std::vector<std::int64_t> ids;
        for (auto& q : batch) {
            ids.push_back(q.id);
            entries.push_back(std::move(q.entry));
            fieldsJson.push_back(std::move(q.fieldsJson));
        }
        // The fields go on in the form the file keeps them: not read and written again.
        if (!server_->appendStored(entries, fieldsJson, error)) {
            lastAttemptFailed_ = true;
            lastFailure_ = std::chrono::steady_clock::now();
            reportServer(error + "; records are kept in " + location_.file + " and sent when it answers");
            return false;
        }
        lastAttemptFailed_ = false;
        // Rows leave the queue only after the server has accepted them; the other order would lose
        // them if the program ended in between.
        std::lock_guard lock(mutex_);
        // Should this fail, the records go again later and the server keeps them once.
        if (!local_->dequeue(ids, error)) {
            report("the queue for the server cannot be updated: " + error);
            return false;
        }
    }
}

bool History::shareNow(std::string& error)
{
    return shareQueue(true, error);
}

std::size_t History::unsharedCount()
{
    std::lock_guard lock(mutex_);
    return openLocked() ? local_->queuedCount() : 0;
}

bool History::migrateServer(std::string& error)
{
    if (!server_) {
        error = "no history server given (--history URL or VYR_HISTORY_URL)";
        return false;
    }
    // Keeps the sender off the server store while its schema is being changed.
    std::lock_guard lock(serverMutex_);
    return server_->migrate(error);
}

std::optional<std::vector<HistoryEntry>> History::read(const HistoryQuery& query, std::string& error)
{
    // Takes mutex_ itself, so it must be called without it. With queuedOnly it returns just the
    // records still waiting for the server, otherwise everything in the file that matches.
    const auto readLocal = [&](bool queuedOnly) -> std::optional<std::vector<HistoryEntry>> {
        std::lock_guard lock(mutex_);
        if (!openLocked()) {
            error = "the history " + location_.file + " cannot be read";
            return std::nullopt;
        }
        return queuedOnly ? local_->readQueued(query, error) : local_->read(query, error);
    };
    if (!server_)
        return readLocal(false);
    // What waits goes first, so the server's answer holds it where it can.
    std::string why;
    std::optional<std::vector<HistoryEntry>> shared;
    {
        const bool sent = shareQueue(true, why);
        std::lock_guard lock(serverMutex_);
        // When the server has just failed to take the queue it is not asked again, which would
        // mean a second wait. When the trouble was on the local side, the server can still answer.
        if (sent || !lastAttemptFailed_)
            shared = server_->read(query, why);
    }
    if (!shared) {
        reportServer(why + "; this workstation's records only");
        return readLocal(false);
    }
    auto queued = readLocal(true);
    if (!queued)
        return std::nullopt;
    shared->insert(shared->end(), queued->begin(), queued->end());
    // Both parts are put in one order by time; being stable, the sort keeps the server's record
    // ahead of a queued one with the same time.
    std::stable_sort(shared->begin(), shared->end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.at < b.at; });
    return shared;
}

std::optional<std::vector<HistoryEntry>> History::latestPerTerminal(std::string& error)
{
    std::optional<std::vector<HistoryEntry>> latest;
    std::string why;
    if (server_) {
        const bool sent = shareQueue(true, why);
        std::lock_guard lock(serverMutex_);
        if (sent || !lastAttemptFailed_)
            latest = server_->latestPerTerminal(why);
    }
    if (server_ && !latest)
        reportServer(why + "; this workstation's records only");
    std::lock_guard lock(mutex_);
    if (!openLocked()) {
        error = "the history " + location_.file + " cannot be read";
        return std::nullopt;
    }
    // Locally: everything without a server, else what the server has not yet.
    auto local = local_->latestPerTerminal(error);
    if (!local)
        return std::nullopt;
    if (!latest)
        return local;
    // Maps each terminal to its position in the server's answer, so that a newer local outcome can
    // replace it in place.
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < latest->size(); ++i)
        at[terminalOf((*latest)[i])] = i;
    for (HistoryEntry& e : *local) {
        // A shared record is already on the server, whose answer took it into account along with
        // other workstations' records.
        if (e.shared)
            continue;
        const auto it = at.find(terminalOf(e));
        // A terminal the server did not list is added; otherwise the later time wins, and on a tie
        // the local record does.
        if (it == at.end()) {
            at[terminalOf(e)] = latest->size();
            latest->push_back(std::move(e));
        } else if ((*latest)[it->second].at <= e.at) {
            (*latest)[it->second] = std::move(e);
        }
    }
    return latest;
}

std::optional<Inventory> History::inventory(std::string& error)
{
    std::optional<std::vector<InventoryLine>> lines;
    // With a server the inventory is the server's alone: a failure there is returned as an error
    // and the local copy is not used instead. replaceInventory chooses the same way, so reading
    // and writing meet the same copy.
    if (server_) {
        std::lock_guard lock(serverMutex_);
        lines = server_->inventory(error);
    } else {
        std::lock_guard lock(mutex_);
        if (!openLocked()) {
            error = "the history " + location_.file + " cannot be read";
            return std::nullopt;
        }
        lines = local_->inventory(error);
    }
    if (!lines)
        return std::nullopt;
    Inventory inv;
    inv.lines = std::move(*lines);
    return inv;
}

bool History::replaceInventory(const Inventory& inventory, std::string& error)
{
    if (server_) {
        std::lock_guard lock(serverMutex_);
        return server_->replaceInventory(inventory.lines, error);
    }
    std::lock_guard lock(mutex_);
    if (!openLocked()) {
        error = "the history " + location_.file + " cannot be written";
        return false;
    }
    return local_->replaceInventory(inventory.lines, error);
}

// Undoes fieldsToJson by reading quoted strings in pairs and skipping whatever lies between them.
// It suits only that flat form with string values, not JSON in general. Empty text gives no
// fields, and a name without a value is dropped.
std::vector<std::pair<std::string, std::string>> fieldsFromJson(const std::string& json)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    const auto readString = [&](std::string& s) -> bool {
        while (i < json.size() && json[i] != '"')
            ++i;
        if (i >= json.size())
            return false;
        ++i;
        while (i < json.size() && json[i] != '"') {
            if (json[i] == '\\' && i + 1 < json.size()) {
                const char e = json[++i];
                if (e == 'u' && i + 4 < json.size()) {
                    s += static_cast<char>(std::strtol(json.substr(i + 1, 4).c_str(), nullptr, 16));
                    i += 4;
                } else {
                    s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                }
            } else {
                s += json[i];
            }
            ++i;
        }
        ++i;
        return true;
    };
    for (;;) {
        std::string k, v;
        if (!readString(k) || !readString(v))
            break;
        out.emplace_back(std::move(k), std::move(v));
    }
    return out;
}

} // namespace vyr::fleet

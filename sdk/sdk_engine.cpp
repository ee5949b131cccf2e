#include "sdk_engine.h"

#include "retry_schedule.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace vyr::sdk {

namespace {

constexpr std::chrono::milliseconds kDeadline{KORV_DEADLINE_MS};
constexpr std::size_t kMostBroadcastTexts = 8;
// Larger than any datagram of the protocol, so an over-long one shows as such.
constexpr std::size_t kReceiveBuffer = 65536;
// Datagrams taken per wake-up before the due discoveries are looked at again.
constexpr int kBatch = 64;

bool sameAddress(in_addr a, in_addr b)
{
    return a.s_addr == b.s_addr;
}

} // namespace

Engine& Engine::instance()
{
    static Engine* engine = new Engine; // never destroyed, see the header
    return *engine;
}

bool Engine::started() const
{
    return working_.load(std::memory_order_acquire);
}

int Engine::initialize()
{
    std::lock_guard lock(startMutex_);
    if (!initialized_) {
        std::random_device seed;
        std::lock_guard state(mutex_);
        random_.seed(seed());
        initialized_ = true;
    }
    return KORV_OK;
}

int Engine::startWork()
{
    std::lock_guard lock(startMutex_);
    if (!initialized_)
        return KORV_ERR_NOT_STARTED;
    if (working_)
        return KORV_OK;
    auto endpoint = std::make_unique<UdpEndpoint>();
    std::string error;
    if (!endpoint->open(error))
        return KORV_ERR_SOCKET;
    endpoint_ = std::move(endpoint);
    try {
        receiver_ = std::thread(&Engine::receiverLoop, this);
    } catch (const std::system_error&) {
        endpoint_.reset();
        return KORV_ERR_SOCKET;
    }
    working_.store(true, std::memory_order_release);
    return KORV_OK;
}

std::uint32_t Engine::freshTxid()
{
    for (;;) {
        // From the kernel's random source each time: every search's txid is
        // broadcast to the whole network, and from one of them the 2^32 possible
        // seeds of a seeded generator give away the txids that follow, which is
        // all a forged answer needs.
        std::uint32_t txid = 0;
        if (lock::cryptoReady())
            randombytes_buf(&txid, sizeof txid);
        else
            txid = random_();
        if (txid != 0 && !searches_.contains(txid))
            return txid;
    }
}

// ---- discovery ----

int Engine::startSearch(DiscoveryCallback callback, void* context, const char* const* broadcastList)
{
    if (!started())
        return KORV_ERR_NOT_STARTED;
    if (callback == nullptr || broadcastList == nullptr)
        return KORV_ERR_INVALID_ARG;
    // Everything needed is taken from the caller's list now; it dies when we return.
    Search search;
    search.callback = callback;
    search.context = context;
    for (std::size_t i = 0; i < kMostBroadcastTexts && broadcastList[i] != nullptr; ++i)
        if (const auto address = parseDottedQuad(broadcastList[i]))
            search.targets.push_back(*address);
    if (search.targets.empty())
        return KORV_OK;
    {
        std::lock_guard lock(mutex_);
        const std::uint32_t txid = freshTxid();
        search.datagram = wire::encode(wire::Message{txid, wire::Discover{}});
        search.started = Clock::now();
        searches_.emplace(txid, std::move(search));
    }
    endpoint_->wake(); // the receiver thread sends the first round at once
    return KORV_OK;
}

std::optional<Engine::Clock::duration> Engine::sendDueDiscoveries()
{
    struct Send {
        std::vector<std::uint8_t> datagram;
        std::vector<in_addr> targets;
    };
    std::vector<Send> sends;
    std::optional<Clock::duration> untilNext;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (auto it = searches_.begin(); it != searches_.end();) {
            Search& s = it->second;
            if (now - s.started > kSearchAnswerWindow) {
                it = searches_.erase(it);
                continue;
            }
            constexpr std::size_t rounds = std::size(kDiscoverSendTimes);
            while (s.sendsDone < rounds && s.started + kDiscoverSendTimes[s.sendsDone] <= now) {
                sends.push_back({s.datagram, s.targets});
                ++s.sendsDone;
            }
            // Wake again for the next round, or when the search's window closes.
            const auto next = s.sendsDone < rounds ? s.started + kDiscoverSendTimes[s.sendsDone]
                                                   : s.started + kSearchAnswerWindow;
            const auto wait = std::max<Clock::duration>(next - now, Clock::duration::zero());
            untilNext = untilNext ? std::min(*untilNext, wait) : wait;
            ++it;
        }
    }
    // A refused or lost send is treated as a lost datagram: the next round tries again.
    for (const auto& send : sends)
        for (const in_addr to : send.targets)
            (void)endpoint_->sendTo(to, wire::kTerminalPort, send.datagram);
    return untilNext;
}

void Engine::receiverLoop()
{
    std::vector<std::uint8_t> buffer(kReceiveBuffer);
    Reports reports;
    for (;;) {
        try {
            receiveOnce(buffer, reports);
        } catch (...) {
            // Out of memory, or a callback that threw: this thread must go on
            // serving every caller, so the round is dropped and the next one runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void Engine::receiveOnce(std::vector<std::uint8_t>& buffer, Reports& reports)
{
    const auto untilNext = sendDueDiscoveries();
    // Round up, so the wait never ends just before a send is due.
    const auto timeout =
        untilNext ? std::chrono::ceil<std::chrono::milliseconds>(*untilNext) : std::chrono::milliseconds(-1);
    switch (endpoint_->wait(timeout)) {
    case UdpEndpoint::WaitResult::Woken:
        endpoint_->drainWakes();
        return;
    case UdpEndpoint::WaitResult::TimedOut:
        return;
    case UdpEndpoint::WaitResult::Error:
        // poll failing is not expected; do not spin on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    case UdpEndpoint::WaitResult::Datagram:
        break;
    }
    reports.clear();
    for (int i = 0; i < kBatch; ++i) {
        const auto received = endpoint_->receive(buffer);
        if (!received)
            break;
        if (received->size > buffer.size())
            continue;
        std::lock_guard lock(mutex_);
        handleDatagram({buffer.data(), received->size}, received->from, reports);
    }
    deliver(reports);
}

void Engine::deliver(Reports& reports)
{
    // Callbacks run without the lock, so they may call into the library. Each
    // one on its own: these terminals are already marked as reported in their
    // search, so a callback that throws must not cost the rest their report.
    for (auto& report : reports.found) {
        try {
            report.callback(&report.info, report.context);
        } catch (...) {
        }
    }
    for (const auto& c : reports.conflicts) {
        char kept[INET_ADDRSTRLEN] = {};
        char other[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &c.kept, kept, sizeof kept);
        inet_ntop(AF_INET, &c.other, other, sizeof other);
        try {
            c.callback(c.number, kept, other, c.context);
        } catch (...) {
        }
    }
}

int Engine::setConflictCallback(AddressConflictCallback callback, void* context)
{
    std::lock_guard lock(mutex_);
    conflictCallback_ = callback;
    conflictContext_ = context;
    return KORV_OK;
}

void Engine::handleDatagram(std::span<const std::uint8_t> bytes, const sockaddr_in& from, Reports& reports)
{
    if (ntohs(from.sin_port) != wire::kTerminalPort)
        return;
    const auto message = wire::decode(bytes);
    if (!message)
        return;
    const auto it = searches_.find(message->txid);
    if (it == searches_.end())
        return;
    Search& search = it->second;
    if (Clock::now() - search.started > kSearchAnswerWindow)
        return;
    if (const auto* device = std::get_if<wire::Device>(&message->body))
        handleDiscoveryAnswer(search, device->identity, device->info, 0, from.sin_addr, reports);
    else if (const auto* locked = std::get_if<wire::LockedDevice>(&message->body))
        // Its secret fields are zero: the decoder saw to that.
        handleDiscoveryAnswer(search, locked->identity, locked->info, locked->schemes, from.sin_addr,
                              reports);
}

void Engine::handleDiscoveryAnswer(Search& search, const wire::Identity& identity, const DevInfo& info,
                                   std::uint8_t lockSchemes, in_addr from, Reports& reports)
{
    if (lockSchemes == 0) {
        // An open answer for a terminal known to be locked is an impostor's:
        // it is neither reported nor followed, and it never opens the lock.
        // The operator hears of it as of any other address claiming the
        // terminal's identity.
        const auto number = registry_.numberOf(identity);
        const auto known = number ? registry_.find(*number) : std::nullopt;
        if (known && mustSeal(*known)) {
            const in_addr kept = search.reported.contains(identity) ? search.reported.at(identity) : known->address;
            if (conflictCallback_ != nullptr && search.conflicts.size() < KORV_SEARCH_MAX_REPORTS &&
                search.conflicts.emplace(*number, from.s_addr).second)
                reports.conflicts.push_back(Conflict{conflictCallback_, conflictContext_, *number, kept, from});
            return;
        }
    }
    if (const auto seen = search.reported.find(identity); seen != search.reported.end()) {
        // The same terminal again (an answer to a repeated broadcast), or
        // another host claiming its identity: the first address of the search
        // stays. The claim is reported, once per address, and never followed.
        if (sameAddress(seen->second, from) || conflictCallback_ == nullptr ||
            search.conflicts.size() >= KORV_SEARCH_MAX_REPORTS)
            return;
        const auto number = registry_.numberOf(identity);
        if (number && search.conflicts.emplace(*number, from.s_addr).second)
            reports.conflicts.push_back(
                Conflict{conflictCallback_, conflictContext_, *number, seen->second, from});
        return;
    }
    if (search.reported.size() >= KORV_SEARCH_MAX_REPORTS)
        return;
    const auto number = registry_.note(identity, from, AnswerSource::Discovery);
    if (!number)
        return;
    registry_.setLocked(*number, lockSchemes != 0, lockSchemes);
    search.reported.emplace(identity, from);
    Report report{search.callback, search.context, info};
    report.info.iNo = *number;
    reports.found.push_back(report);
}

// ---- blocking requests ----

std::optional<wire::Message> Engine::exchange(in_addr to, wire::Body request, wire::MsgType expected,
                                              int& result)
{
    Exchange ex;
    ex.to = to;
    ex.expected = ex.alsoExpected = expected;
    const auto build = [&request](std::uint32_t txid) {
        return wire::encode(wire::Message{txid, std::move(request)});
    };
    if (!exchangeUntil(ex, build, Clock::now() + kDeadline, result))
        return std::nullopt;
    return std::move(ex.answer);
}

bool Engine::exchangeUntil(Exchange& ex, const std::function<std::vector<std::uint8_t>(std::uint32_t)>& build,
                           Clock::time_point deadline, int& result)
{
    const in_addr to = ex.to;
    // Sent and received here, in the calling thread, on a socket of this call's own.
    CallSocket call;
    if (!call.ready()) {
        result = KORV_ERR_SOCKET;
        return false;
    }
    const UdpEndpoint& socket = call.endpoint();
    std::uint32_t txid = ex.txid;
    if (txid == 0) {
        std::lock_guard lock(mutex_);
        txid = freshTxid();
    }
    ex.txid = txid;
    const std::vector<std::uint8_t> datagram = build(txid);

    // The answer counts only from the address asked, from the terminal's
    // port, with our txid and of a type that answers the request, and when the
    // exchange's own check (a sealed answer's) takes it.
    const std::span<std::uint8_t> buffer = call.buffer();
    const auto takeAnswer = [&]() -> bool {
        while (const auto received = socket.receive(buffer)) {
            if (received->size > buffer.size() || ntohs(received->from.sin_port) != wire::kTerminalPort ||
                !sameAddress(received->from.sin_addr, to))
                continue;
            const std::span<const std::uint8_t> bytes(buffer.data(), received->size);
            auto message = wire::decode(bytes);
            if (!message || message->txid != txid)
                continue;
            const wire::MsgType type = wire::typeOf(message->body);
            if (type != ex.expected && type != ex.alsoExpected)
                continue;
            if (ex.accept && !ex.accept(ex, *message, bytes))
                continue;
            ex.answer = std::move(message);
            return true;
        }
        return false;
    };
    const auto waitUntil = [&](Clock::time_point until) -> bool {
        for (;;) {
            const auto now = Clock::now();
            if (now >= until)
                return false;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            const auto woke = socket.wait(wait);
            if (woke == UdpEndpoint::WaitResult::Datagram) {
                if (takeAnswer())
                    return true;
            } else if (woke == UdpEndpoint::WaitResult::Error) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // not expected; no spinning
            }
        }
    };

    const auto start = Clock::now();
    RetrySchedule schedule;
    bool first = true;
    for (;;) {
        const auto sendAt = start + schedule.next();
        if (sendAt >= deadline) {
            if (waitUntil(deadline))
                return true;
            break;
        }
        // The first send goes at once; later ones only when still unanswered.
        if (!first)
            if (waitUntil(sendAt))
                return true;
        const auto sent = socket.sendTo(to, wire::kTerminalPort, datagram);
        // The system refusing the very first send (no route, say) will not change
        // within the deadline; later refusals count as lost datagrams. A send
        // the system had no room for is a lost datagram too, even the first:
        // the schedule sends again, and only the deadline ends the call.
        if (sent == UdpEndpoint::SendResult::Refused && first) {
            result = KORV_ERR_SOCKET;
            return false;
        }
        first = false;
    }
    result = KORV_ERR_NO_ANSWER;
    return false;
}

int Engine::queryByIp(const char* address, DevInfo* info)
{
    if (!started())
        return KORV_ERR_NOT_STARTED;
    if (info == nullptr)
        return KORV_ERR_INVALID_ARG;
    const auto to = parseDottedQuad(address);
    if (!to)
        return KORV_ERR_INVALID_ARG;
    const auto start = Clock::now();
    // A locked terminal this library holds a session with at this address is
    // asked through it at once: one sealed round trip, not a plain one first.
    std::optional<KnownDevice> inSession;
    std::int32_t sessionNumber = -1;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [identity, session] : sessions_) {
            if (!sameAddress(session.address, *to))
                continue;
            if (const auto number = registry_.numberOf(identity)) {
                inSession = registry_.find(*number);
                sessionNumber = *number;
            }
            break;
        }
    }
    if (inSession && inSession->locked) {
        const int r = lockedQuery(*inSession, sessionNumber, info, start);
        // Anything but silence may mean the terminal changed (unlocked, another
        // one at the address): the plain way finds out.
        if (r == KORV_OK || r == KORV_ERR_NO_ANSWER)
            return r;
    }
    Exchange ex;
    ex.to = *to;
    ex.expected = wire::MsgType::Device;
    ex.alsoExpected = wire::MsgType::LockedDevice;
    int result = KORV_OK;
    const auto build = [](std::uint32_t txid) { return wire::encode(wire::Message{txid, wire::Query{}}); };
    if (!exchangeUntil(ex, build, start + kDeadline, result))
        return result;
    const wire::Message& answer = *ex.answer;
    if (const auto* locked = std::get_if<wire::LockedDevice>(&answer.body)) {
        std::optional<std::int32_t> number;
        bool havePassword = false;
        {
            std::lock_guard lock(mutex_);
            number = registry_.note(locked->identity, *to, AnswerSource::Unicast);
            if (number) {
                registry_.setLocked(*number, true, locked->schemes);
                havePassword = passwords_.find(locked->identity, *to).has_value();
            }
        }
        if (!number)
            return KORV_ERR_TOO_MANY_DEVICES;
        if (!havePassword) {
            // What anyone may see: the record with its secret fields zero.
            *info = locked->info;
            info->iNo = *number;
            return KORV_OK;
        }
        const KnownDevice known{locked->identity, *to, true, locked->schemes};
        return lockedQuery(known, *number, info, start);
    }
    const auto& device = std::get<wire::Device>(answer.body);
    std::optional<std::int32_t> number;
    {
        std::lock_guard lock(mutex_);
        // An open answer for a terminal known to be locked: an impostor (or a
        // forged answer). Nothing about the terminal changes.
        if (const auto known = registry_.numberOf(device.identity))
            if (mustSeal(*registry_.find(*known)))
                return KORV_ERR_IMPOSTOR;
        number = registry_.note(device.identity, *to, AnswerSource::Unicast);
        if (number)
            registry_.setLocked(*number, false);
    }
    if (!number)
        return KORV_ERR_TOO_MANY_DEVICES;
    *info = device.info;
    info->iNo = *number;
    return KORV_OK;
}

namespace {

// A terminal's answer status as the caller's result: each refusal keeps its reason.
int resultOfStatus(std::int32_t status)
{
    switch (status) {
    case wire::kStatusOk:
        return KORV_OK;
    case wire::kStatusMalformed:
        return KORV_ERR_NOT_UNDERSTOOD;
    case wire::kStatusWrongTerminal:
        return KORV_ERR_WRONG_TERMINAL;
    case wire::kStatusTooLarge:
        return KORV_ERR_ANSWER_TOO_LARGE;
    default:
        return KORV_ERR_REJECTED;
    }
}

} // namespace

std::optional<KnownDevice> Engine::knownDevice(std::int32_t number)
{
    std::lock_guard lock(mutex_);
    return registry_.find(number);
}

int Engine::deviceAddress(std::int32_t number, char* text, int size)
{
    if (!started())
        return KORV_ERR_NOT_STARTED;
    if (text == nullptr || size < INET_ADDRSTRLEN)
        return KORV_ERR_INVALID_ARG;
    std::optional<KnownDevice> device = knownDevice(number);
    if (!device)
        return KORV_ERR_UNKNOWN_DEVICE;
    if (!inet_ntop(AF_INET, &device->address, text, static_cast<socklen_t>(size)))
        return KORV_ERR_INTERNAL;
    return KORV_OK;
}

int Engine::config(const DevConfigCmd* cmd)
{
    if (!started())
        return KORV_ERR_NOT_STARTED;
    if (cmd == nullptr)
        return KORV_ERR_INVALID_ARG;
    const auto size = wire::sectionSize(cmd->iCmdType);
    if (!size || (*size != 0 && cmd->pParam == nullptr))
        return KORV_ERR_INVALID_ARG;
    std::optional<KnownDevice> device = knownDevice(cmd->iNo);
    if (!device)
        return KORV_ERR_UNKNOWN_DEVICE;
    const auto* param = static_cast<const std::uint8_t*>(cmd->pParam);
    wire::Config request{device->identity, cmd->iCmdType, {}};
    if (*size != 0)
        request.section.assign(param, param + *size);
    const auto start = Clock::now();
    int result = KORV_OK;
    bool sealed = false;
    {
        std::lock_guard lock(mutex_);
        sealed = mustSeal(*device);
    }
    if (!sealed) {
        const auto answer = exchange(device->address, request, wire::MsgType::ConfigAck, result);
        if (!answer)
            return result;
        const std::int32_t status = std::get<wire::ConfigAck>(answer->body).status;
        if (status != wire::kStatusLocked)
            return resultOfStatus(status);
        // Locked since it last answered: through a session, when there is a password.
        std::lock_guard lock(mutex_);
        registry_.setLocked(cmd->iNo, true);
        device = registry_.find(cmd->iNo);
    }
    const auto answer = sessionCall(*device, KeySource::Password, request, wire::MsgType::ConfigAck,
                                    start + std::chrono::milliseconds(KORV_LOCKED_DEADLINE_MS), result);
    if (!answer)
        return result;
    return resultOfStatus(std::get<wire::ConfigAck>(answer->body).status);
}

int Engine::custom(DevCustomCmd* cmd)
{
    if (!started())
        return KORV_ERR_NOT_STARTED;
    if (cmd == nullptr)
        return KORV_ERR_INVALID_ARG;
    std::optional<KnownDevice> device = knownDevice(cmd->iNo);
    if (!device)
        return KORV_ERR_UNKNOWN_DEVICE;
    // The request ends at its first zero byte, and never takes the area's last byte.
    const std::size_t length = strnlen(cmd->szRequest, wire::kMaxRequestText);
    wire::Custom request{device->identity, std::string(cmd->szRequest, length)};
    const auto start = Clock::now();
    int result = KORV_OK;
    std::optional<wire::Message> answer;
    {
        std::lock_guard lock(mutex_);
        if (mustSeal(*device))
            device->locked = true;
    }
    if (!device->locked) {
        answer = exchange(device->address, request, wire::MsgType::CustomReply, result);
        if (!answer)
            return result;
        if (std::get<wire::CustomReply>(answer->body).status == wire::kStatusLocked) {
            std::lock_guard lock(mutex_);
            registry_.setLocked(cmd->iNo, true);
            device = registry_.find(cmd->iNo);
        }
    }
    if (device->locked) {
        answer = sessionCall(*device, KeySource::Password, request, wire::MsgType::CustomReply,
                             start + std::chrono::milliseconds(KORV_LOCKED_DEADLINE_MS), result);
        if (!answer)
            return result;
    }
    const auto& reply = std::get<wire::CustomReply>(answer->body);
    if (reply.status != wire::kStatusOk)
        return resultOfStatus(reply.status);
    // The decoder admits at most the area's size; a reply that fills it has no
    // room for a terminating zero and is handed over whole.
    const std::size_t n = std::min(reply.text.size(), sizeof cmd->szReply);
    std::memset(cmd->szReply, 0, sizeof cmd->szReply);
    std::memcpy(cmd->szReply, reply.text.data(), n);
    return KORV_OK;
}

int Engine::identity(std::int32_t number, char hex[33])
{
    if (!started())
        return KORV_ERR_NOT_STARTED;
    if (hex == nullptr)
        return KORV_ERR_INVALID_ARG;
    std::optional<KnownDevice> device = knownDevice(number);
    if (!device)
        return KORV_ERR_UNKNOWN_DEVICE;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < device->identity.size(); ++i) {
        hex[2 * i] = kDigits[device->identity[i] >> 4];
        hex[2 * i + 1] = kDigits[device->identity[i] & 0x0F];
    }
    hex[2 * device->identity.size()] = '\0';
    return KORV_OK;
}

} // namespace vyr::sdk

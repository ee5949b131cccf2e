// The library's side of locked terminals: the passwords, the sessions, and
// the calls that go through them. docs/protocol.md ("Locked terminals").
#include "sdk_engine.h"

#include <sodium.h>

#include <cstring>

namespace vyr::sdk {

namespace {

constexpr std::chrono::milliseconds kLockedDeadline{KORV_LOCKED_DEADLINE_MS};
constexpr char kOpenSource[] = "-"; // a session with an open terminal, under the open key
constexpr char kSetupSource[] = "setup"; // one under an open terminal's setup code

bool sameAddress(in_addr a, in_addr b)
{
    return a.s_addr == b.s_addr;
}

std::optional<std::size_t> passwordLength(const char* password)
{
    if (password == nullptr)
        return std::nullopt;
    const std::size_t n = strnlen(password, lock::kMaxPasswordSize + 1);
    if (n == 0 || n > lock::kMaxPasswordSize)
        return std::nullopt;
    return n;
}

// Wipes a plain datagram once it has been sealed.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    ~WipedBytes()
    {
        if (!bytes.empty())
            sodium_memzero(bytes.data(), bytes.size());
    }
};

} // namespace

void Engine::endSessions(const std::string& source, bool everything, bool samePassword)
{
    std::erase_if(sessions_, [&](const auto& e) { return everything || e.second.source == source; });
    if (samePassword)
        return; // its derived keys and tokens still hold
    std::erase_if(derivedKeys_, [&](const auto& e) { return everything || e.second.first == source; });
    std::erase_if(resumeTokens_, [&](const auto& e) { return everything || e.second.source == source; });
}

int Engine::setPassword(const char* target, const char* password)
{
    const auto key = PasswordBook::targetKey(target);
    const auto length = passwordLength(password);
    if (!key || !length || !lock::cryptoReady())
        return KORV_ERR_INVALID_ARG;
    std::lock_guard lock(mutex_);
    const bool same = passwords_.holds(*key, std::string_view(password, *length));
    passwords_.set(*key, std::string_view(password, *length));
    endSessions(*key, false, same);
    return KORV_OK;
}

int Engine::forgetPassword(const char* target)
{
    const auto key = PasswordBook::targetKey(target);
    if (!key)
        return KORV_ERR_INVALID_ARG;
    std::lock_guard lock(mutex_);
    passwords_.forget(*key, target == nullptr);
    endSessions(*key, target == nullptr);
    return KORV_OK;
}

bool Engine::mustSeal(const KnownDevice& device) const
{
    return device.sealedOnly || device.locked || sessions_.contains(device.identity) ||
           passwords_.holdsFor(device.identity);
}

int Engine::setSetupCode(const char* target, const char* code)
{
    // A setup code names one terminal: never the text for every terminal.
    std::optional<std::string> key;
    if (target != nullptr)
        key = PasswordBook::targetKey(target);
    if (!key || !lock::cryptoReady())
        return KORV_ERR_INVALID_ARG;
    std::optional<lock::SecretBuffer> normal;
    if (code != nullptr && code[0] != '\0') {
        // Read no further than a typed code can reach (dashes and spaces included).
        constexpr std::size_t kMostTyped = 4 * lock::kMaxSetupCodeSize;
        const std::size_t typed = strnlen(code, kMostTyped + 1);
        if (typed <= kMostTyped)
            normal = lock::normalSetupCode(std::string_view(code, typed));
        if (!normal)
            return KORV_ERR_INVALID_ARG;
    }
    std::lock_guard lock(mutex_);
    if (code == nullptr)
        setupCodes_.forget(*key, false);
    else
        setupCodes_.set(*key, normal ? normal->view() : std::string_view()); // "": consent to the open key
    return KORV_OK;
}

int Engine::isLocked(std::int32_t number)
{
    if (!started())
        return KORV_ERR_NOT_STARTED;
    std::lock_guard lock(mutex_);
    const auto device = registry_.find(number);
    if (!device)
        return KORV_ERR_UNKNOWN_DEVICE;
    return device->locked ? 1 : 0;
}

int Engine::openSession(const KnownDevice& device, KeySource keySource, Clock::time_point deadline)
{
    if (!lock::cryptoReady())
        return KORV_ERR_INTERNAL;
    lock::Key key;
    std::string source = kOpenSource;
    std::uint8_t scheme = wire::kLockScheme;
    if (keySource == KeySource::Setup) {
        std::optional<PasswordBook::Found> code;
        {
            std::lock_guard lock(mutex_);
            code = setupCodes_.find(device.identity, device.address);
        }
        if (!code || code->password.empty())
            return KORV_ERR_SETUP_CODE_NEEDED;
        key = lock::setupKey(code->password.view(), device.identity);
        source = kSetupSource;
        scheme = wire::kSetupScheme;
    } else if (keySource == KeySource::Password) {
        // No schemes known (sealed only because a password or session is held
        // for it): ours is tried.
        if (device.schemes != 0 && (device.schemes & wire::kLockSchemes) == 0)
            return KORV_ERR_VERSION;
        std::optional<PasswordBook::Found> found;
        std::optional<lock::Key> cached;
        {
            std::lock_guard lock(mutex_);
            found = passwords_.find(device.identity, device.address);
            if (!found)
                return KORV_ERR_PASSWORD_NEEDED;
            const auto it = derivedKeys_.find(device.identity);
            if (it != derivedKeys_.end() && it->second.first == found->key)
                cached = it->second.second;
        }
        source = found->key;
        if (cached) {
            key = *cached;
        } else {
            // The memory-hard derivation, outside the lock: a fraction of a second.
            const auto derived = lock::passwordKey(found->password.view(), device.identity);
            if (!derived)
                return KORV_ERR_INTERNAL;
            key = *derived;
            std::lock_guard lock(mutex_);
            derivedKeys_.insert_or_assign(device.identity, std::make_pair(source, key));
        }
    }

    const bool setup = keySource == KeySource::Setup;
    const lock::ClientHandshake handshake(key, device.identity, scheme);
    const wire::Hello helloBody = handshake.hello();
    // A token from an earlier session with this password gets past waits
    // that others at this address caused; it is good for one HELLO.
    wire::HelloExt ext{helloBody, {}, 0, {}};
    if (keySource == KeySource::Password) {
        std::lock_guard lock(mutex_);
        const auto it = resumeTokens_.find(device.identity);
        if (it != resumeTokens_.end() && it->second.source == source) {
            ext.token = it->second.id;
            ext.proof = lock::resumeProof(it->second.key, helloBody);
            resumeTokens_.erase(it);
        }
    }
    int result = KORV_OK;
    Exchange hello;
    hello.to = device.address;
    hello.expected = wire::MsgType::HelloReply;
    hello.alsoExpected = wire::MsgType::HelloRetry;
    // A terminal with many sessions waiting asks for the HELLO again with a
    // cookie, to see that we receive at our address; it may ask once more
    // when its cookie went stale on the way.
    for (int tries = 0;; ++tries) {
        hello.txid = 0; // each HELLO is a request of its own, not a retransmission
        const bool plain = ext.token == 0 && sodium_is_zero(ext.cookie.data(), ext.cookie.size());
        if (!exchangeUntil(
                hello,
                [&](std::uint32_t txid) {
                    return plain ? wire::encode(wire::Message{txid, helloBody})
                                 : wire::encode(wire::Message{txid, ext});
                },
                deadline, result))
            return result;
        const auto* retry = std::get_if<wire::HelloRetry>(&hello.answer->body);
        if (retry == nullptr)
            break;
        if (tries == 2)
            return KORV_ERR_BUSY;
        ext.cookie = retry->cookie;
    }
    const auto& reply = std::get<wire::HelloReply>(hello.answer->body);
    switch (reply.status) {
    case wire::kStatusOk:
        break;
    case wire::kStatusWait:
        return KORV_ERR_TRY_LATER;
    case wire::kStatusSchemeUnknown:
        // A terminal of an earlier version has no setup code (nor could the
        // answer, unauthenticated, prove otherwise): the caller must decide.
        return setup ? KORV_ERR_NO_SETUP_CODE : KORV_ERR_VERSION;
    case wire::kStatusLocked:
        return KORV_ERR_PASSWORD_NEEDED; // locked since: a setup code opens nothing
    case wire::kStatusWrongTerminal:
        return KORV_ERR_WRONG_TERMINAL;
    case wire::kStatusMalformed:
        return KORV_ERR_NOT_UNDERSTOOD;
    default:
        return KORV_ERR_REJECTED;
    }
    const auto keys = handshake.finish(reply);
    if (!keys)
        return KORV_ERR_IMPOSTOR; // no terminal of ours answers with that point

    Exchange confirm;
    confirm.to = device.address;
    confirm.expected = confirm.alsoExpected = wire::MsgType::Confirmed;
    const wire::Confirm confirmBody{reply.session, lock::workstationTag(*keys, helloBody.point, reply.point)};
    if (!exchangeUntil(
            confirm,
            [&](std::uint32_t txid) {
                return wire::encode(wire::Message{txid, confirmBody});
            },
            deadline, result))
        return result;
    const auto& confirmed = std::get<wire::Confirmed>(confirm.answer->body);
    if (confirmed.status == wire::kStatusWrongPassword)
        return setup ? KORV_ERR_WRONG_SETUP_CODE : KORV_ERR_WRONG_PASSWORD;
    if (confirmed.status == wire::kStatusWait)
        return KORV_ERR_TRY_LATER; // the password was not judged
    if (confirmed.status != wire::kStatusOk)
        return KORV_ERR_REJECTED;
    // It took our proof, so a terminal with this password must prove it too.
    if (!lock::tagMatches(confirmed.tag, lock::terminalTag(*keys, helloBody.point, reply.point)))
        return KORV_ERR_IMPOSTOR;

    ClientSession session;
    session.id = reply.session;
    session.address = device.address;
    session.source = source;
    session.toTerminal = keys->toTerminal;
    session.toWorkstation = keys->toWorkstation;
    std::lock_guard lock(mutex_);
    sessions_.insert_or_assign(device.identity, std::move(session));
    if (keySource == KeySource::Password && (reply.schemes & wire::kHelloExtBit) != 0)
        resumeTokens_.insert_or_assign(device.identity, ResumeToken{source, reply.session, keys->resume});
    return KORV_OK;
}

std::optional<wire::Message> Engine::sessionCall(const KnownDevice& device, KeySource keySource,
                                                 const wire::Body& inner, wire::MsgType expected,
                                                 Clock::time_point deadline, int& result)
{
    const char* wanted = keySource == KeySource::Open    ? kOpenSource
                         : keySource == KeySource::Setup ? kSetupSource
                                                         : nullptr;
    const auto fits = [&](const ClientSession& s) {
        return wanted ? s.source == wanted : s.source != kOpenSource && s.source != kSetupSource;
    };
    // One txid for the request in every session it is sent in: the terminal
    // remembers a command it applied by this host and txid, and answers a copy
    // that comes in a new session (after a SESSION_END, which proves nothing)
    // from that memory instead of applying it again.
    std::uint32_t requestTxid = 0;
    {
        std::lock_guard lock(mutex_);
        requestTxid = freshTxid();
    }
    bool fresh = false;
    for (int round = 0; round < 3; ++round) {
        std::optional<ClientSession> session;
        std::uint64_t seq = 0;
        {
            std::lock_guard lock(mutex_);
            const auto it = sessions_.find(device.identity);
            if (it != sessions_.end() && sameAddress(it->second.address, device.address) && fits(it->second)) {
                seq = it->second.nextSeq++;
                session = it->second;
            }
        }
        if (!session) {
            if (fresh) {
                result = KORV_ERR_REJECTED;
                return std::nullopt;
            }
            result = openSession(device, keySource, deadline);
            if (result != KORV_OK)
                return std::nullopt;
            fresh = true;
            continue;
        }

        Exchange ex;
        ex.to = device.address;
        ex.txid = requestTxid;
        ex.expected = wire::MsgType::SealedAnswer;
        ex.alsoExpected = wire::MsgType::SessionEnd;
        const wire::SessionId id = session->id;
        const lock::Key answerKey = session->toWorkstation;
        ex.accept = [&](Exchange& e, const wire::Message& m, std::span<const std::uint8_t> raw) {
            if (const auto* end = std::get_if<wire::SessionEnd>(&m.body))
                return end->session == id;
            const auto& sealed = std::get<wire::SealedAnswer>(m.body);
            if (sealed.session != id || sealed.seq != seq)
                return false;
            WipedBytes plain;
            auto opened = lock::open(answerKey, raw);
            if (!opened)
                return false; // forged or damaged: the real answer may still come
            plain.bytes = std::move(*opened);
            auto message = wire::decode(plain.bytes);
            if (!message || message->txid != e.txid || wire::typeOf(message->body) != expected)
                return false;
            e.inner = std::move(*message);
            return true;
        };
        const auto build = [&](std::uint32_t txid) {
            WipedBytes plain{wire::encode(wire::Message{txid, inner})};
            return lock::seal(session->toTerminal, wire::MsgType::SealedRequest, txid, id, seq, plain.bytes);
        };
        if (!exchangeUntil(ex, build, deadline, result))
            return std::nullopt;
        if (ex.inner)
            return std::move(ex.inner);
        // SESSION_END: the terminal has forgotten the session (expired, or it
        // restarted), or a host on the path forged it; a new one is opened
        // once and the request sent again with its txid, so a terminal that
        // applied it answers from its memory.
        {
            std::lock_guard lock(mutex_);
            const auto it = sessions_.find(device.identity);
            if (it != sessions_.end() && it->second.id == id)
                sessions_.erase(it);
        }
        if (fresh) {
            result = KORV_ERR_REJECTED;
            return std::nullopt;
        }
    }
    result = KORV_ERR_REJECTED;
    return std::nullopt;
}

int Engine::lockedQuery(const KnownDevice& device, std::int32_t number, DevInfo* info,
                        Clock::time_point start)
{
    int result = KORV_OK;
    const auto answer =
        sessionCall(device, KeySource::Password, wire::Query{}, wire::MsgType::Device, start + kLockedDeadline,
                    result);
    if (!answer)
        return result;
    const auto& full = std::get<wire::Device>(answer->body);
    if (full.identity != device.identity)
        return KORV_ERR_REJECTED;
    *info = full.info;
    info->iNo = number;
    return KORV_OK;
}

int Engine::setAdminPassword(std::int32_t number, const char* newPassword)
{
    if (!started())
        return KORV_ERR_NOT_STARTED;
    const bool set = newPassword != nullptr && newPassword[0] != '\0';
    const auto length = set ? passwordLength(newPassword) : std::optional<std::size_t>(0);
    if (!length)
        return KORV_ERR_INVALID_ARG;
    std::optional<KnownDevice> device;
    bool sealed = false;
    bool consent = false;
    {
        std::lock_guard lock(mutex_);
        device = registry_.find(number);
        if (!device)
            return KORV_ERR_UNKNOWN_DEVICE;
        sealed = mustSeal(*device);
        const auto code = setupCodes_.find(device->identity, device->address);
        if (!sealed && set && !code)
            return KORV_ERR_SETUP_CODE_NEEDED; // nothing sent: ask for the label first
        consent = code && code->password.empty();
    }
    if (!set && !sealed)
        return KORV_OK; // no password to remove
    if (!lock::cryptoReady())
        return KORV_ERR_INTERNAL;

    wire::SetPassword change;
    change.target = device->identity;
    change.set = set;
    std::optional<lock::Key> newKey;
    if (set) {
        newKey = lock::passwordKey(std::string_view(newPassword, *length), device->identity);
        if (!newKey)
            return KORV_ERR_INTERNAL;
        change.verifier = newKey->bytes;
    }
    const auto deadline = Clock::now() + kLockedDeadline;
    int result = KORV_OK;
    // An open terminal's first password goes under its setup code; under the
    // open key only with the caller's consent (a host in between can read it).
    const KeySource firstKey = consent ? KeySource::Open : KeySource::Setup;
    auto answer =
        sessionCall(*device, sealed ? KeySource::Password : firstKey, change, wire::MsgType::ConfigAck, deadline,
                    result);
    const bool lockedSince = (firstKey == KeySource::Open && result == KORV_ERR_WRONG_PASSWORD) ||
                             (firstKey == KeySource::Setup && result == KORV_ERR_PASSWORD_NEEDED);
    if (!answer && !sealed && lockedSince) {
        // Locked since it last answered: the open key does not open it.
        {
            std::lock_guard lock(mutex_);
            registry_.setLocked(number, true);
        }
        device->locked = true;
        device->schemes = wire::kLockSchemes;
        answer = sessionCall(*device, KeySource::Password, change, wire::MsgType::ConfigAck, deadline, result);
    }
    sodium_memzero(change.verifier.data(), change.verifier.size());
    if (!answer)
        return result;
    if (const std::int32_t status = std::get<wire::ConfigAck>(answer->body).status; status != wire::kStatusOk)
        return status == wire::kStatusWrongTerminal ? KORV_ERR_WRONG_TERMINAL : KORV_ERR_REJECTED;

    const std::string idKey = PasswordBook::identityKey(device->identity);
    std::lock_guard lock(mutex_);
    sessions_.erase(device->identity);
    derivedKeys_.erase(device->identity);
    resumeTokens_.erase(device->identity); // earned with the old password
    // The label has done its work; it is not kept.
    setupCodes_.forget(PasswordBook::identityKey(device->identity), false);
    setupCodes_.forget(PasswordBook::addressKey(device->address), false);
    if (set) {
        registry_.setLocked(number, true);
        passwords_.set(idKey, std::string_view(newPassword, *length));
        derivedKeys_.insert_or_assign(device->identity, std::make_pair(idKey, *newKey));
    } else {
        // Removed inside a session: the one thing that makes it open again.
        registry_.unlockedInSession(number);
        passwords_.forget(idKey, false);
    }
    return KORV_OK;
}

} // namespace vyr::sdk

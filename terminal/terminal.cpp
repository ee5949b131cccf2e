#include "terminal.h"

#include "custom_reply.h"
#include "section_apply.h"
#include "value_forms.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vyr::terminal {

namespace {

const char* commandName(std::int32_t type)
{
    switch (type) {
    case CFG_BASE_INFO:
        return "base info";
    case CFG_CMS:
        return "CMS";
    case CFG_LOCAL_ETH0:
        return "local Ethernet";
    case CFG_WIFI:
        return "Wi-Fi";
    case CFG_MOBILE_NET:
        return "3G/4G";
    case CFG_OSD:
        return "OSD";
    case CFG_NET_MODE:
        return "network mode";
    case CFG_SYNC_TIME:
        return "Sync Time";
    case CFG_RESET_ALL:
        return "Reset All";
    default:
        return "unknown command";
    }
}

std::vector<std::uint8_t> encodeAnswer(std::uint32_t txid, wire::Body body)
{
    return wire::encode(wire::Message{txid, std::move(body)});
}

// The message type that answers a request.
wire::MsgType answerTypeFor(const wire::Body& request)
{
    if (std::holds_alternative<wire::Config>(request))
        return wire::MsgType::ConfigAck;
    if (std::holds_alternative<wire::Custom>(request))
        return wire::MsgType::CustomReply;
    if (std::holds_alternative<wire::Hello>(request) || std::holds_alternative<wire::HelloExt>(request))
        return wire::MsgType::HelloReply;
    if (std::holds_alternative<wire::Confirm>(request))
        return wire::MsgType::Confirmed;
    if (std::holds_alternative<wire::SealedRequest>(request))
        return wire::MsgType::SealedAnswer;
    return wire::MsgType::Device; // DISCOVER and QUERY
}

// Whether a remembered answer of this type answers a request of this kind.
bool sameKind(std::uint8_t type, const wire::Body& request)
{
    if (type == static_cast<std::uint8_t>(answerTypeFor(request)))
        return true;
    // A locked terminal answers DISCOVER and QUERY with LOCKED_DEVICE, and a
    // sealed request it cannot place with SESSION_END.
    if (std::holds_alternative<wire::Discover>(request) || std::holds_alternative<wire::Query>(request))
        return type == static_cast<std::uint8_t>(wire::MsgType::LockedDevice);
    if (std::holds_alternative<wire::SealedRequest>(request))
        return type == static_cast<std::uint8_t>(wire::MsgType::SessionEnd);
    return false; // a HELLO_RETRY is never remembered
}

bool isLockMessage(const wire::Body& body)
{
    return std::holds_alternative<wire::Hello>(body) || std::holds_alternative<wire::HelloExt>(body) ||
           std::holds_alternative<wire::Confirm>(body) || std::holds_alternative<wire::SealedRequest>(body);
}

wire::Body deviceRecord(const TerminalState& state, bool inSession)
{
    if (state.locked && !inSession) {
        wire::LockedDevice d;
        d.identity = state.identity;
        d.info = state.info;
        d.info.iNo = 0;
        wire::blankSecrets(d.info);
        return d;
    }
    wire::Device d;
    d.identity = state.identity;
    d.info = state.info;
    d.info.iNo = 0;
    return d;
}

} // namespace

bool receivesBroadcast(std::uint32_t address, std::uint32_t destination)
{
    if (destination == address)
        return false;
    if (destination == 0xFFFFFFFFu)
        return true;
    for (int k = 2; k <= 31; ++k) {
        const std::uint32_t host = (1u << k) - 1;
        if ((address | host) == destination)
            return true;
    }
    return false;
}

Terminal::Terminal(TerminalState state, std::function<Clock::duration()> discoveryDelay,
                   AnswerCache::Limits answerLimits)
    : state_(std::move(state)), discoveryDelay_(std::move(discoveryDelay)), commands_(answerLimits),
      others_(answerLimits), sealedCommands_(answerLimits)
{
}

std::vector<std::uint8_t> Terminal::deviceAnswer(std::uint32_t txid) const
{
    return encodeAnswer(txid, deviceRecord(state_, false));
}

Outcome Terminal::onDatagram(std::span<const std::uint8_t> datagram, const Requester& from, Arrival arrival,
                             Clock::time_point now)
{
    const std::optional<wire::Message> request = wire::decode(datagram);
    if (!request)
        return {};
    const bool isDiscover = std::holds_alternative<wire::Discover>(request->body);
    const bool isLock = isLockMessage(request->body);
    const bool isRequest = isDiscover || std::holds_alternative<wire::Query>(request->body) ||
                           std::holds_alternative<wire::Config>(request->body) ||
                           std::holds_alternative<wire::Custom>(request->body) || isLock;
    if (!isRequest || (arrival == Arrival::Broadcast && !isDiscover))
        return {};

    const AnswerCache::Entry* seen = commands_.find(from, request->txid, now);
    if (seen == nullptr)
        seen = others_.find(from, request->txid, now);
    // A sealed request is a retransmission only in the session and at the
    // sequence number it was answered in: the same txid sent again in a new
    // session (after a SESSION_END) from the same port goes on to the session,
    // which answers a command it applied before without applying it again.
    if (seen != nullptr && std::holds_alternative<wire::SealedRequest>(request->body) &&
        (seen->answer.size() < wire::kHeaderSize + 16 ||
         !std::equal(datagram.begin() + wire::kHeaderSize, datagram.begin() + wire::kHeaderSize + 16,
                     seen->answer.begin() + wire::kHeaderSize)))
        seen = nullptr;
    if (seen != nullptr) {
        // A retransmission: the same answer again, nothing applied. A discovery
        // answer still waiting for its delay goes out then, once. Only a request
        // of the same kind is a retransmission, and the remembered answer must
        // also keep the amplification rule for this datagram: a small request
        // naming the txid of a large custom command gets nothing.
        if (now < seen->sendsAt || !sameKind(seen->type, request->body) ||
            seen->size > wire::kAmplificationFactor * datagram.size())
            return {};
        return repeatedAnswer(*seen, *request, datagram.size(), from);
    }

    Outcome out = isLock ? lockAnswer(*request, datagram, from, now) : freshAnswer(*request, datagram.size());
    out.txid = request->txid;
    const Clock::time_point sendsAt = now + out.delay;
    // A sealed datagram that did not open, or named no session, is not
    // remembered: a forged copy of a txid must not silence the real request
    // that follows.
    if (isLock && (out.answer.empty() || out.stateless ||
                   out.answer[5] == static_cast<std::uint8_t>(wire::MsgType::SessionEnd)))
        return out;
    // Only a command's answer must be kept as it was sent: the device record
    // is made again for a repeat, and so is a custom reply too large for this
    // terminal's share of the memory (custom commands change nothing).
    // The lock's answers are kept as sent too: a repeated CONFIRM must not be
    // judged again, nor a sealed command applied again.
    const bool isCommand = std::holds_alternative<wire::Config>(request->body) || isLock;
    AnswerCache& memory = isCommand ? commands_ : others_;
    const bool keepBytes =
        isCommand || (std::holds_alternative<wire::Custom>(request->body) &&
                      out.answer.size() + AnswerCache::kEntryCost <= memory.limits().bytes);
    // The type is the answer's own: a locked terminal answers a query with LOCKED_DEVICE.
    const std::uint8_t type = out.answer.size() >= wire::kHeaderSize
                                  ? out.answer[5]
                                  : static_cast<std::uint8_t>(answerTypeFor(request->body));
    memory.remember(from, request->txid, type, out.answer.size(),
                    keepBytes ? out.answer : std::vector<std::uint8_t>{}, now, sendsAt);
    if (!out.note.empty())
        out.note += " from " + dottedQuad(from.address) + ":" + std::to_string(from.port);
    return out;
}

Outcome Terminal::repeatedAnswer(const AnswerCache::Entry& seen, const wire::Message& request,
                                 std::size_t requestSize, const Requester& from)
{
    Outcome again;
    if (!seen.answer.empty())
        again.answer = seen.answer;
    else if (isLockMessage(request.body))
        return again; // never happens: the lock's answers are kept whole
    else if (std::holds_alternative<wire::Custom>(request.body))
        again.answer = freshAnswer(request, requestSize).answer;
    else
        again.answer = deviceAnswer(request.txid);
    if (const auto* config = std::get_if<wire::Config>(&request.body))
        again.note = std::string("repeated ") + commandName(config->cmdType) +
                     " answered again, not applied again from " + dottedQuad(from.address) + ":" +
                     std::to_string(from.port);
    return again;
}

Outcome Terminal::freshAnswer(const wire::Message& request, std::size_t requestSize, bool inSession)
{
    Outcome out;
    const std::uint32_t txid = request.txid;
    const bool refuse = state_.locked && !inSession;
    if (std::holds_alternative<wire::Discover>(request.body)) {
        out.answer = encodeAnswer(txid, deviceRecord(state_, inSession));
        out.delay = discoveryDelay_ ? discoveryDelay_() : Clock::duration{};
    } else if (std::holds_alternative<wire::Query>(request.body)) {
        out.answer = encodeAnswer(txid, deviceRecord(state_, inSession));
    } else if (const auto* config = std::get_if<wire::Config>(&request.body)) {
        std::int32_t status = wire::kStatusWrongTerminal;
        if (refuse) {
            status = wire::kStatusLocked;
        } else if (config->target == state_.identity && fault_ == PlayedFault::Refuse) {
            status = wire::kStatusFailed;
        } else if (config->target == state_.identity) {
            status = applyConfig(state_, config->cmdType, config->section);
            out.stateChanged = status == wire::kStatusOk;
            if (out.stateChanged && config->cmdType == CFG_CMS && fault_ == PlayedFault::CmsPortPlusOne)
                ++state_.info.stCms.usPort;
        }
        out.note = std::string(status == wire::kStatusOk ? "applied " : "refused ") +
                   commandName(config->cmdType) + " (status " + std::to_string(status) + ")";
        out.answer = encodeAnswer(txid, wire::ConfigAck{status});
    } else if (const auto* custom = std::get_if<wire::Custom>(&request.body)) {
        wire::CustomReply reply{wire::kStatusWrongTerminal, {}};
        if (refuse) {
            reply.status = wire::kStatusLocked;
        } else if (custom->target == state_.identity) {
            reply.status = wire::kStatusOk;
            reply.text = customReplyText(state_, custom->text);
        }
        try {
            out.answer = encodeAnswer(txid, reply);
        } catch (const std::invalid_argument&) {
            out.answer = encodeAnswer(txid, wire::CustomReply{wire::kStatusFailed, {}});
        }
        // No answer may be more than three times the request that caused it.
        if (out.answer.size() > wire::kAmplificationFactor * requestSize)
            out.answer = encodeAnswer(txid, wire::CustomReply{wire::kStatusTooLarge, {}});
        if (refuse)
            out.note = "refused a custom command: locked";
    } else if (const auto* change = std::get_if<wire::SetPassword>(&request.body)) {
        // Only ever reached from inside a session (see sealedAnswer).
        std::int32_t status = wire::kStatusWrongTerminal;
        if (change->target == state_.identity) {
            status = wire::kStatusOk;
            if (change->set || state_.locked) {
                out.note = !change->set    ? "administrator password removed"
                           : state_.locked ? "administrator password changed"
                                           : "administrator password set";
                state_.locked = change->set;
                state_.verifier.bytes = change->verifier;
                out.stateChanged = true;
            }
        }
        out.answer = encodeAnswer(txid, wire::ConfigAck{status});
    }
    return out;
}

void Terminal::setLock(const std::optional<lock::Key>& verifier)
{
    state_.locked = verifier.has_value();
    state_.verifier = verifier ? *verifier : lock::Key{};
    sessions_.removeAllBut(0);
    tokens_.clear();
}

lock::Key Terminal::sessionKey() const
{
    return state_.locked ? state_.verifier : lock::openKey();
}

Outcome Terminal::lockAnswer(const wire::Message& request, std::span<const std::uint8_t> datagram,
                             const Requester& from, Clock::time_point now)
{
    const std::uint32_t txid = request.txid;
    if (const auto* hello = std::get_if<wire::Hello>(&request.body))
        return helloAnswer(txid, *hello, nullptr, from, now);
    if (const auto* ext = std::get_if<wire::HelloExt>(&request.body))
        return helloAnswer(txid, ext->hello, ext, from, now);
    if (const auto* confirm = std::get_if<wire::Confirm>(&request.body))
        return confirmAnswer(txid, *confirm, from, now);
    return sealedAnswer(std::get<wire::SealedRequest>(request.body), txid, datagram, from, now);
}

Outcome Terminal::helloAnswer(std::uint32_t txid, const wire::Hello& hello, const wire::HelloExt* ext,
                              const Requester& from, Clock::time_point now)
{
    Outcome out;
    wire::HelloReply reply;
    // Scheme 2 (the setup code) is spoken by an open terminal that has one.
    const bool hasSetupCode = state_.setupKey.has_value();
    const bool setup = hello.scheme == wire::kSetupScheme && hasSetupCode;
    reply.schemes = wire::kLockSchemes | wire::kHelloExtBit |
                    (hasSetupCode && !state_.locked ? wire::kSetupSchemeBit : 0);
    const auto refuse = [&](std::int32_t status) {
        reply.status = status;
        out.answer = encodeAnswer(txid, reply);
        out.stateless = true;
        return out;
    };
    if (hello.scheme != wire::kLockScheme && !setup)
        return refuse(wire::kStatusSchemeUnknown);
    if (setup && state_.locked)
        return refuse(wire::kStatusLocked); // a setup code opens no locked terminal
    if (hello.target != state_.identity)
        return refuse(wire::kStatusWrongTerminal);

    // A token gets its holder past every wait: it proved the password here
    // before, and others at its address must not keep it out.
    const bool resumed =
        ext != nullptr && ext->token != 0 && tokens_.take(ext->token, hello, ext->proof, now);
    bool proven = resumed;
    if (!resumed) {
        const auto slot = static_cast<std::uint64_t>(now.time_since_epoch() / kCookieSlot);
        const lock::Key& secret = cookieSecret_;
        proven = ext != nullptr &&
                 (lock::tagMatches(ext->cookie, lock::helloCookie(secret, from.address, slot, hello)) ||
                  (slot > 0 &&
                   lock::tagMatches(ext->cookie, lock::helloCookie(secret, from.address, slot - 1, hello))));
        // Many sessions waiting for their CONFIRM, or no room without pushing
        // out a proven one: a HELLO must first show that its sender receives
        // at its address. The cookie costs one hash and no memory, so forged
        // HELLOs from forged addresses make nothing and push out nothing.
        const std::size_t waiting = sessions_.waiting(now);
        if (!proven &&
            (waiting >= SessionTable::kCookieFrom || sessions_.size() >= SessionTable::kMostSessions)) {
            out.answer =
                encodeAnswer(txid, wire::HelloRetry{lock::helloCookie(secret, from.address, slot, hello)});
            out.stateless = true;
            return out;
        }
    }
    // No scalar can make a shared secret with an invalid point or the
    // identity element: refused before any is tried (after the cookie, which
    // is cheaper than the point's check).
    if (!lock::usablePoint(hello.point))
        return refuse(wire::kStatusMalformed);
    if (!resumed) {
        if (const auto wait = guesses_.waitFor(from.address, now); wait > Clock::duration::zero()) {
            reply.waitMs =
                static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
            return refuse(wire::kStatusWait);
        }
    }
    const wire::SessionId id = lock::randomSessionId();
    auto half = lock::answerHello(setup ? *state_.setupKey : sessionKey(), hello, id);
    if (!half)
        return refuse(wire::kStatusMalformed);
    LockSession session;
    session.id = id;
    session.peer = from;
    session.keys = half->keys;
    session.helloPoint = hello.point;
    session.replyPoint = half->point;
    session.created = session.lastUsed = now;
    session.proven = proven;
    session.resumed = resumed;
    sessions_.add(std::move(session));
    reply.session = id;
    reply.point = half->point;
    out.answer = encodeAnswer(txid, reply);
    return out;
}

Outcome Terminal::confirmAnswer(std::uint32_t txid, const wire::Confirm& confirm, const Requester& from,
                                Clock::time_point now)
{
    Outcome out;
    LockSession* session = sessions_.find(confirm.session, now);
    wire::Confirmed reply{wire::kStatusNoSession, {}};
    if (session == nullptr || session->peer.address != from.address || session->confirmed) {
        out.answer = encodeAnswer(txid, reply);
        out.stateless = true;
        return out;
    }
    // A wrong password is judged only when its address and the terminal may
    // have one judged now, whatever carries it: sessions opened in a batch
    // before the first failure get no extra guesses. A token's session is
    // judged at once (only a holder of the password has one).
    if (!session->resumed && guesses_.waitFor(from.address, now) > Clock::duration::zero()) {
        sessions_.remove(confirm.session);
        reply.status = wire::kStatusWait;
        out.answer = encodeAnswer(txid, reply);
        out.note = "password not judged: wait";
        return out;
    }
    const wire::Tag expected = lock::workstationTag(session->keys, session->helloPoint, session->replyPoint);
    if (lock::tagMatches(expected, confirm.tag)) {
        session->confirmed = true;
        session->proven = true;
        session->lastUsed = now;
        if (!session->resumed)
            guesses_.succeeded(from.address);
        tokens_.issue(session->id, session->keys.resume, now);
        reply = {wire::kStatusOk, lock::terminalTag(session->keys, session->helloPoint, session->replyPoint)};
    } else {
        guesses_.failed(from.address, now);
        sessions_.remove(confirm.session);
        reply.status = wire::kStatusWrongPassword;
        out.note = "wrong password";
    }
    out.answer = encodeAnswer(txid, reply);
    return out;
}

Outcome Terminal::sealedAnswer(const wire::SealedRequest& sealed, std::uint32_t txid,
                               std::span<const std::uint8_t> datagram, const Requester& from,
                               Clock::time_point now)
{
    Outcome out;
    LockSession* session = sessions_.find(sealed.session, now);
    if (session == nullptr || !session->confirmed) {
        // Expired or never made: the workstation opens a new one. The answer
        // proves nothing, so it can do no more than make it do so.
        out.answer = encodeAnswer(txid, wire::SessionEnd{sealed.session, wire::kStatusNoSession});
        return out;
    }
    if (session->peer.address != from.address)
        return out; // another host's copy of a session's datagram
    auto inner = lock::open(session->keys.toTerminal, datagram);
    if (!inner)
        return out; // forged or damaged
    // A sequence number seen before is a replay (a retransmission with its own
    // txid was answered from the answer memory before it got here).
    if (SessionTable::take(*session, sealed.seq) != SessionTable::SeqCheck::Fresh)
        return out;
    session->lastUsed = now;
    const auto request = wire::decode(*inner);
    if (!request || request->txid != txid)
        return out;
    const wire::Body& body = request->body;
    if (!std::holds_alternative<wire::Query>(body) && !std::holds_alternative<wire::Config>(body) &&
        !std::holds_alternative<wire::Custom>(body) && !std::holds_alternative<wire::SetPassword>(body))
        return out;
    // A command this host had applied in a session before (the same txid sent
    // again in a new one) gets its answer again, not applied again.
    const bool command = std::holds_alternative<wire::Config>(body) || std::holds_alternative<wire::SetPassword>(body);
    const Requester host{from.address, 0};
    Outcome plain;
    if (const AnswerCache::Entry* applied = command ? sealedCommands_.find(host, txid, now) : nullptr) {
        if (applied->type != static_cast<std::uint8_t>(wire::MsgType::ConfigAck))
            return out;
        plain.answer = applied->answer;
        plain.note = "repeated command in a new session answered again, not applied again";
    } else {
        plain = freshAnswer(*request, inner->size(), true);
        if (command)
            sealedCommands_.remember(host, txid, static_cast<std::uint8_t>(wire::MsgType::ConfigAck),
                                     plain.answer.size(), plain.answer, now, now);
    }
    if (std::holds_alternative<wire::SetPassword>(body) && plain.stateChanged) {
        sessions_.removeAllBut(sealed.session); // the old password opens nothing any more
        tokens_.clear();                        // and no token earned with it gets past a wait
    }
    const wire::SessionId id = sealed.session;
    const lock::Key answerKey = session->keys.toWorkstation;
    out.answer = lock::seal(answerKey, wire::MsgType::SealedAnswer, txid, id, sealed.seq, plain.answer);
    if (out.answer.size() > wire::kAmplificationFactor * datagram.size())
        out.answer.clear();
    out.stateChanged = plain.stateChanged;
    out.note = plain.note;
    return out;
}

} // namespace vyr::terminal

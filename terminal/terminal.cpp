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
    return wire::MsgType::Device; // DISCOVER and QUERY
}

wire::Device deviceRecord(const TerminalState& state)
{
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
      others_(answerLimits)
{
}

std::vector<std::uint8_t> Terminal::deviceAnswer(std::uint32_t txid) const
{
    return encodeAnswer(txid, deviceRecord(state_));
}

Outcome Terminal::onDatagram(std::span<const std::uint8_t> datagram, const Requester& from, Arrival arrival,
                             Clock::time_point now)
{
    const std::optional<wire::Message> request = wire::decode(datagram);
    if (!request)
        return {};
    const bool isDiscover = std::holds_alternative<wire::Discover>(request->body);
    const bool isRequest = isDiscover || std::holds_alternative<wire::Query>(request->body) ||
                           std::holds_alternative<wire::Config>(request->body) ||
                           std::holds_alternative<wire::Custom>(request->body);
    if (!isRequest || (arrival == Arrival::Broadcast && !isDiscover))
        return {};

    const AnswerCache::Entry* seen = commands_.find(from, request->txid, now);
    if (seen == nullptr)
        seen = others_.find(from, request->txid, now);
    if (seen != nullptr) {
        // A retransmission: the same answer again, nothing applied. A discovery
        // answer still waiting for its delay goes out then, once. Only a request
        // of the same kind is a retransmission, and the remembered answer must
        // also keep the amplification rule for this datagram: a small request
        // naming the txid of a large custom command gets nothing.
        if (now < seen->sendsAt || seen->type != static_cast<std::uint8_t>(answerTypeFor(request->body)) ||
            seen->size > wire::kAmplificationFactor * datagram.size())
            return {};
        return repeatedAnswer(*seen, *request, datagram.size(), from);
    }

    Outcome out = freshAnswer(*request, datagram.size());
    out.txid = request->txid;
    const Clock::time_point sendsAt = now + out.delay;
    // Only a command's answer must be kept as it was sent: the device record
    // is made again for a repeat, and so is a custom reply too large for this
    // terminal's share of the memory (custom commands change nothing).
    const bool isCommand = std::holds_alternative<wire::Config>(request->body);
    AnswerCache& memory = isCommand ? commands_ : others_;
    const bool keepBytes =
        isCommand || (std::holds_alternative<wire::Custom>(request->body) &&
                      out.answer.size() + AnswerCache::kEntryCost <= memory.limits().bytes);
    memory.remember(from, request->txid, static_cast<std::uint8_t>(answerTypeFor(request->body)),
                    out.answer.size(), keepBytes ? out.answer : std::vector<std::uint8_t>{}, now, sendsAt);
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

Outcome Terminal::freshAnswer(const wire::Message& request, std::size_t requestSize)
{
    Outcome out;
    const std::uint32_t txid = request.txid;
    if (std::holds_alternative<wire::Discover>(request.body)) {
        out.answer = encodeAnswer(txid, deviceRecord(state_));
        out.delay = discoveryDelay_ ? discoveryDelay_() : Clock::duration{};
    } else if (std::holds_alternative<wire::Query>(request.body)) {
        out.answer = encodeAnswer(txid, deviceRecord(state_));
    } else if (const auto* config = std::get_if<wire::Config>(&request.body)) {
        std::int32_t status = wire::kStatusWrongTerminal;
        if (config->target == state_.identity && fault_ == PlayedFault::Refuse) {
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
        if (custom->target == state_.identity) {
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
    }
    return out;
}

} // namespace vyr::terminal

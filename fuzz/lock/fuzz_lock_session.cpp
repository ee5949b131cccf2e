// Feeds a locked terminal, inside a session opened once with its key, what a
// workstation (or anyone) could send, and the library's side what a terminal
// (or anyone) could answer. Checks what must hold whatever arrives:
//  - every answer is a datagram the protocol accepts, at most three times the
//    datagram that caused it;
//  - a sealed request is answered sealed, under the session's answer key, with
//    its own txid, session id and sequence number;
//  - nothing but a sealed CONFIG or SET_PASSWORD naming the terminal changes it,
//    and nothing unsealed changes it while it is locked;
//  - the library's opening of a sealed answer never takes bytes it did not seal.
//
// Input: a mode byte, then bytes. Mode 0: the bytes are a plain datagram that
// the harness seals in the session and sends. Mode 1: the bytes go to the
// terminal as they are, from the session's address. Mode 2: the bytes are a
// sealed answer for the library to open.
#include "lock_crypto.h"
#include "terminal.h"

#include <cstdlib>
#include <memory>

namespace {

using namespace vyr::terminal;
namespace wire = vyr::wire;
namespace lock = vyr::lock;

constexpr std::uint32_t kAddress = 0x7F000101;
const Requester kWorkstation{0x7F000001, 40000};

wire::Identity terminalIdentity()
{
    wire::Identity id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i * 17 + 3);
    return id;
}

// A fixed key in place of a password's: no Argon2id per run.
lock::Key fixedKey()
{
    lock::Key k;
    k.bytes.fill(0x5A);
    return k;
}

struct World {
    std::unique_ptr<Terminal> terminal;
    lock::SessionKeys keys;
    wire::SessionId session = 0;
    std::uint64_t seq = 0;
    std::uint32_t txid = 1000;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
};

// A new terminal and session every so often, so state the inputs build up
// (a removed lock, a changed key) does not stay for the whole run.
World& world(bool fresh)
{
    static World w;
    if (!fresh && w.terminal)
        return w;
    w.terminal = std::make_unique<Terminal>(factoryState(kAddress, terminalIdentity()), nullptr);
    w.terminal->setLock(fixedKey());
    lock::ClientHandshake handshake(fixedKey(), terminalIdentity());
    const auto reply = wire::decode(w.terminal
                                        ->onDatagram(wire::encode({w.txid++, handshake.hello()}),
                                                     kWorkstation, Arrival::OwnAddress, w.now)
                                        .answer);
    const auto& r = std::get<wire::HelloReply>(reply->body);
    w.keys = *handshake.finish(r);
    w.session = r.session;
    const wire::Confirm confirm{r.session, lock::workstationTag(w.keys, handshake.hello().point, r.point)};
    const auto confirmed = wire::decode(
        w.terminal->onDatagram(wire::encode({w.txid++, confirm}), kWorkstation, Arrival::OwnAddress, w.now)
            .answer);
    if (std::get<wire::Confirmed>(confirmed->body).status != wire::kStatusOk)
        std::abort();
    return w;
}

void checkAnswer(const std::vector<std::uint8_t>& answer, std::size_t requestSize)
{
    if (answer.empty())
        return;
    if (!wire::decode(answer) || answer.size() > wire::kAmplificationFactor * requestSize)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static unsigned runs = 0;
    World& w = world(++runs % 256 == 0);
    const std::uint8_t mode = data[0] % 3;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    if (mode == 0) {
        // Sealed as the workstation would, whatever the plain bytes are.
        if (bytes.size() > wire::kMaxDatagramSize || bytes.size() < wire::kHeaderSize)
            return 0;
        std::vector<std::uint8_t> inner(bytes.begin(), bytes.end());
        const std::uint32_t txid = w.txid++;
        for (int i = 0; i < 4; ++i)
            inner[8 + i] = static_cast<std::uint8_t>(txid >> (8 * i));
        const std::uint64_t seq = ++w.seq;
        const auto request =
            lock::seal(w.keys.toTerminal, wire::MsgType::SealedRequest, txid, w.session, seq, inner);
        const TerminalState before = w.terminal->state();
        const Outcome out = w.terminal->onDatagram(request, kWorkstation, Arrival::OwnAddress, w.now);
        checkAnswer(out.answer, request.size());
        const auto plain = wire::decode(inner);
        const bool mayChange = plain && (std::holds_alternative<wire::Config>(plain->body) ||
                                         std::holds_alternative<wire::SetPassword>(plain->body));
        if (!mayChange && !(w.terminal->state() == before))
            std::abort();
        if (out.answer.empty())
            return 0;
        const auto answer = wire::decode(out.answer);
        const auto* sealed = std::get_if<wire::SealedAnswer>(&answer->body);
        if (sealed == nullptr)
            return 0; // SESSION_END after a password change ended this session elsewhere: fine
        if (sealed->session != w.session || sealed->seq != seq || answer->txid != txid)
            std::abort();
        const auto opened = lock::open(w.keys.toWorkstation, out.answer);
        if (!opened || !wire::decode(*opened) || wire::decode(*opened)->txid != txid)
            std::abort();
    } else if (mode == 1) {
        const TerminalState before = w.terminal->state();
        const Outcome out = w.terminal->onDatagram(bytes, kWorkstation, Arrival::OwnAddress, w.now);
        checkAnswer(out.answer, bytes.size());
        // Unsealed bytes cannot carry the session's key: nothing changes a
        // locked terminal (a sealed SET_PASSWORD of an earlier input may have
        // opened it, and an open terminal takes plain commands).
        if (before.locked && !(w.terminal->state() == before))
            std::abort();
    } else {
        // The library's side: a forged answer must not open.
        if (lock::open(w.keys.toWorkstation, bytes))
            std::abort();
    }
    return 0;
}

/*
 * Turns protocol messages into datagrams and back. encode() has payloadSize() check the message
 * and measure its payload, then writes the header and fields through a Writer of exactly that
 * size; decode() checks the header and lets decodeBody() read the payload through a Reader. The
 * two directions hold the same field order, padding and limits, so a change to one side needs its
 * twin on the other. They fail differently: a bad message handed to encode() throws, while a
 * malformed datagram makes decode() return nullopt. No state outlives a call.
 */
#include "wire.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

// Records travel byte for byte as they sit in memory; their layout is
// little-endian, so this code only builds where memory is little-endian too.
static_assert(std::endian::native == std::endian::little, "the records are little-endian");

namespace vyr::wire {
namespace {

constexpr std::size_t kDevicePayload = kIdentitySize + sizeof(DevInfo); // 712
// What precedes the section in a CONFIG. The section has no length field of its own: its size
// follows from the command type through sectionSize().
constexpr std::size_t kConfigFixed = kIdentitySize + 4;                 // identity, type
constexpr std::size_t kCustomFixed = kIdentitySize + 4;                 // identity, n
constexpr std::size_t kCustomReplyFixed = 8;                            // status, n
// The smallest payload of a CUSTOM request; customPayloadSize() fills shorter texts up to it with
// zero bytes.
constexpr std::size_t kMinCustomPayload = kCustomRequestMinDatagram - kHeaderSize;
constexpr std::size_t kLockedDevicePayload = kIdentitySize + 4 + sizeof(DevInfo);  // 716
constexpr std::size_t kHelloPayload = 4 + kIdentitySize + kNonceSize + kPointSize; // 68
constexpr std::size_t kHelloReplyPayload = 4 + 4 + 4 + 8 + kPointSize;             // 52
constexpr std::size_t kConfirmPayload = 8 + kTagSize;                              // 40
constexpr std::size_t kConfirmedPayload = 4 + kTagSize;                            // 36
constexpr std::size_t kSessionEndPayload = 8 + 4;                                  // 12
constexpr std::size_t kSetPasswordPayload = kIdentitySize + 4 + kVerifierSize;     // 52
constexpr std::size_t kHelloExtPayload = kHelloPayload + kTagSize + 8 + kTagSize;  // 140
constexpr std::size_t kHelloRetryPayload = kTagSize;                               // 32
// A sealed box holds a whole plain datagram, so even the smallest one has room for a header on top
// of what sealing adds.
constexpr std::size_t kMinBox = kHeaderSize + kSealOverhead;
// This can exceed kMaxDatagramSize by the sealing overhead, which is why decode() measures against
// kMaxAnyDatagram instead.
constexpr std::size_t kMaxBox = kMaxDatagramSize + kSealOverhead;

// ---- writing ----

class Writer {
public:
    // The buffer gets its final size at once and starts out zeroed, so bytes nobody writes go out
    // as zero padding; the writer never grows it.
    explicit Writer(std::size_t size) : bytes_(size, 0) {}

    // at() throws when a field would land past the end, so a size from payloadSize() that is too
    // small for the fields fails loudly instead of corrupting memory.
    void u8(std::uint8_t v) { bytes_.at(pos_++) = v; }
    void u16(std::uint16_t v)
    {
        // Low byte first: 0x1234 goes out as 34 12. The wider writers are built from this one and
        // so keep the same order.
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v)
    {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void raw(const void* data, std::size_t size)
    {
        if (size > bytes_.size() - pos_)
            throw std::logic_error("wire: write past the datagram");
        // An empty section or text may come with a null pointer, which memcpy must not be given
        // even for zero bytes.
        if (size != 0)
            std::memcpy(bytes_.data() + pos_, data, size);
        pos_ += size;
    }
    // The rest stays zero: padding.
    std::vector<std::uint8_t> finish() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Shared by HELLO and HELLO_EXT, which both begin with these same fields; readHello() reads them
// back. The three zero bytes after the scheme are mandatory, since the reader refuses other values
// there.
void writeHello(Writer& out, const Hello& h)
{
    out.u8(h.scheme);
    out.raw("\0\0\0", 3);
    out.raw(h.target.data(), h.target.size());
    out.raw(h.nonce.data(), h.nonce.size());
    out.raw(h.point.data(), h.point.size());
}

// Applies the limits the receiver enforces: readText() refuses a text with a zero byte, because
// zeros are also the padding. Throwing here tells the sender at once instead of letting the
// datagram be dropped at the far end.
void checkText(const std::string& text, std::size_t limit, const char* what)
{
    if (text.size() > limit)
        throw std::invalid_argument(std::string("wire: ") + what + " text too long");
    if (text.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string("wire: ") + what + " text holds a zero byte");
}

} // namespace

// Picks the type number from the alternative the body holds, so the header cannot disagree with
// the payload. std::visit needs an overload for each alternative, so a new body type does not
// build until it is added here; payloadSize(), encode() and decodeBody() give no such reminder.
MsgType typeOf(const Body& body)
{
    struct {
        MsgType operator()(const Discover&) const { return MsgType::Discover; }
        MsgType operator()(const Device&) const { return MsgType::Device; }
        MsgType operator()(const Query&) const { return MsgType::Query; }
        MsgType operator()(const Config&) const { return MsgType::Config; }
        MsgType operator()(const ConfigAck&) const { return MsgType::ConfigAck; }
        MsgType operator()(const Custom&) const { return MsgType::Custom; }
        MsgType operator()(const CustomReply&) const { return MsgType::CustomReply; }
        MsgType operator()(const LockedDevice&) const { return MsgType::LockedDevice; }
        MsgType operator()(const Hello&) const { return MsgType::Hello; }
        MsgType operator()(const HelloReply&) const { return MsgType::HelloReply; }
        MsgType operator()(const Confirm&) const { return MsgType::Confirm; }
        MsgType operator()(const Confirmed&) const { return MsgType::Confirmed; }
        MsgType operator()(const SealedRequest&) const { return MsgType::SealedRequest; }
        MsgType operator()(const SealedAnswer&) const { return MsgType::SealedAnswer; }
        MsgType operator()(const SessionEnd&) const { return MsgType::SessionEnd; }
        MsgType operator()(const SetPassword&) const { return MsgType::SetPassword; }
        MsgType operator()(const HelloExt&) const { return MsgType::HelloExt; }
        MsgType operator()(const HelloRetry&) const { return MsgType::HelloRetry; }
    } visitor;
    return std::visit(visitor, body);
}

namespace {

// Used for both writing and checking, so a given text length has exactly one valid payload size.
// An empty text still takes kMinCustomPayload bytes; once the fixed part and the text exceed that,
// the payload is just their sum and carries no padding.
std::size_t customPayloadSize(std::size_t textSize)
{
    return std::max(kMinCustomPayload, kCustomFixed + textSize);
}

// Checks the message and returns its payload size.
std::size_t payloadSize(const Message& message)
{
    // Zero is no valid transaction number, and decode() refuses it as well.
    if (message.txid == 0)
        throw std::invalid_argument("wire: txid 0");
    const Body& b = message.body;
    if (std::holds_alternative<Discover>(b) || std::holds_alternative<Query>(b))
        return kProbePadding;
    if (std::holds_alternative<Device>(b))
        return kDevicePayload;
    if (const auto* c = std::get_if<Config>(&b)) {
        // An optional holding 0 still counts as a value: CFG_RESET_ALL passes with an empty
        // section, while an unknown command type gives nullopt and throws.
        const auto size = sectionSize(c->cmdType);
        if (!size)
            throw std::invalid_argument("wire: no such command type");
        if (c->section.size() != *size)
            throw std::invalid_argument("wire: section size does not match the command type");
        return kConfigFixed + *size;
    }
    if (std::holds_alternative<ConfigAck>(b))
        return 4;
    if (std::holds_alternative<LockedDevice>(b))
        return kLockedDevicePayload;
    if (const auto* h = std::get_if<Hello>(&b)) {
        if (h->scheme == 0)
            throw std::invalid_argument("wire: HELLO names no scheme");
        return kHelloPayload;
    }
    if (const auto* h = std::get_if<HelloExt>(&b)) {
        if (h->hello.scheme == 0)
            throw std::invalid_argument("wire: HELLO names no scheme");
        // Token 0 means that no token is offered, so its proof has to be all zeros. decodeBody()
        // applies the same rule on arrival.
        if (h->token == 0 &&
            std::any_of(h->proof.begin(), h->proof.end(), [](std::uint8_t v) { return v != 0; }))
            throw std::invalid_argument("wire: a token proof without a token");
        return kHelloExtPayload;
    }
    if (std::holds_alternative<HelloRetry>(b))
        return kHelloRetryPayload;
    if (std::holds_alternative<HelloReply>(b))
        return kHelloReplyPayload;
    if (std::holds_alternative<Confirm>(b))
        return kConfirmPayload;
    if (std::holds_alternative<Confirmed>(b))
        return kConfirmedPayload;
    if (std::holds_alternative<SessionEnd>(b))
        return kSessionEndPayload;
    if (const auto* p = std::get_if<SetPassword>(&b)) {
        // With `set` false the verifier field is still sent, but has to be zero, so that a removal
        // never carries key material along.
        if (!p->set &&
            std::any_of(p->verifier.begin(), p->verifier.end(), [](std::uint8_t v) { return v != 0; }))
            throw std::invalid_argument("wire: a password removal carries a key");
        return kSetPasswordPayload;
    }
    // Only the size of the box can be judged here, as its content is already encrypted. The
    // session id and sequence number in front of it make up kSealedFixed.
    const auto sealedBox = [](const std::vector<std::uint8_t>& box) {
        if (box.size() < kMinBox || box.size() > kMaxBox)
            throw std::invalid_argument("wire: sealed box size out of range");
        return kSealedFixed + box.size();
    };
    if (const auto* r = std::get_if<SealedRequest>(&b))
        return sealedBox(r->box);
    if (const auto* a = std::get_if<SealedAnswer>(&b))
        return sealedBox(a->box);
    if (const auto* c = std::get_if<Custom>(&b)) {
        checkText(c->text, kMaxRequestText, "request");
        return customPayloadSize(c->text.size());
    }
    // Whatever is left must be a CustomReply; std::get throws std::bad_variant_access if a body
    // type was added without a branch above.
    const auto& r = std::get<CustomReply>(b);
    checkText(r.text, kMaxReplyText, "reply");
    return kCustomReplyFixed + r.text.size();
}

// ---- reading ----

class Reader {
public:
    // Only a view is kept, so the datagram has to outlive the reader and the spans that raw()
    // hands out.
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - pos_; }
    std::uint8_t u8() { return bytes_[take(1)]; }
    std::uint16_t u16()
    {
        // take() moves the position first and returns where the field began, so the bytes are
        // indexed from `at` and not from pos_.
        const std::size_t at = take(2);
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::uint32_t u32()
    {
        const std::size_t at = take(4);
        // Each byte is widened to 32 unsigned bits before the shift. Left as a plain int, a top
        // byte of 0x80 or more would be shifted into the sign bit.
        return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64()
    {
        // The low half is read in a statement of its own because C++ does not fix the order in
        // which the operands of | are evaluated; in one expression the halves could be swapped.
        const std::uint64_t low = u32();
        return low | static_cast<std::uint64_t>(u32()) << 32;
    }
    std::span<const std::uint8_t> raw(std::size_t size) { return bytes_.subspan(take(size), size); }
    bool restIsZero() const
    {
        // Looks ahead without moving the position, and is true when nothing is left.
        return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.end(),
                           [](std::uint8_t v) { return v == 0; });
    }

private:
    // Callers check left() first; this guards the reader all the same.
    std::size_t take(std::size_t size)
    {
        // Comparing with what is left, rather than adding size to pos_, keeps a huge size from
        // wrapping round; pos_ therefore never passes the end.
        if (size > left())
            throw std::out_of_range("wire: read past the datagram");
        const std::size_t at = pos_;
        pos_ += size;
        return at;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

Identity readIdentity(Reader& in)
{
    Identity id{};
    const auto bytes = in.raw(kIdentitySize);
    std::copy(bytes.begin(), bytes.end(), id.begin());
    return id;
}

// A text of n bytes followed by nothing but zero bytes; nullopt when it holds a
// zero byte itself or the padding does not.
std::optional<std::string> readText(Reader& in, std::size_t n)
{
    // The caller has already matched n against the payload size, so n bytes are there. In a
    // CUSTOM_REPLY nothing follows the text and the padding check below passes trivially.
    const auto bytes = in.raw(n);
    if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
        return std::nullopt;
    if (!in.restIsZero())
        return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

template <std::size_t N> std::array<std::uint8_t, N> readArray(Reader& in)
{
    std::array<std::uint8_t, N> a{};
    const auto bytes = in.raw(N);
    std::copy(bytes.begin(), bytes.end(), a.begin());
    return a;
}

bool allZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t v) { return v == 0; });
}

// Blanks a copy and compares it with the original: they match only if each secret field was zero
// over its full length. A password field holding a zero byte followed by leftover characters is
// therefore caught too. Going through blankSecrets() keeps the list of secret fields in one place.
bool secretsAreZero(const DevInfo& info)
{
    DevInfo blank = info;
    blankSecrets(blank);
    return std::memcmp(&blank, &info, sizeof info) == 0;
}

// Expects the caller to have checked the payload size. It stops right behind the point, where
// HELLO_EXT goes on with its cookie, token and proof.
std::optional<Hello> readHello(Reader& in)
{
    Hello h;
    h.scheme = in.u8();
    if (h.scheme == 0 || !allZero(in.raw(3)))
        return std::nullopt;
    h.target = readIdentity(in);
    h.nonce = readArray<kNonceSize>(in);
    h.point = readArray<kPointSize>(in);
    return h;
}

// Reads either sealed type, as both have the same layout. The box has no length field: it is
// everything behind the session id and sequence number. Nothing is decrypted here, so a successful
// decode says nothing about who sent the datagram; that takes lock::open() and the session's key.
template <class Sealed> std::optional<Body> readSealed(Reader& in)
{
    const std::size_t size = in.left();
    if (size < kSealedFixed + kMinBox || size > kSealedFixed + kMaxBox)
        return std::nullopt;
    Sealed s;
    s.session = in.u64();
    s.seq = in.u64();
    const auto box = in.raw(in.left());
    s.box.assign(box.begin(), box.end());
    return Body{std::move(s)};
}

// Reads the payload for one type. Each case settles the size before it reads the fields that
// depend on it, so malformed input ends in nullopt and not in the reader's exception. Exact sizes
// and zeroed filler bytes leave no room for stray data that would go unnoticed.
std::optional<Body> decodeBody(MsgType type, Reader& in)
{
    const std::size_t size = in.left();
    switch (type) {
    case MsgType::Discover:
    case MsgType::Query:
        if (size != kProbePadding || !in.restIsZero())
            return std::nullopt;
        if (type == MsgType::Discover)
            return Body{Discover{}};
        return Body{Query{}};
    case MsgType::Device: {
        if (size != kDevicePayload)
            return std::nullopt;
        Device d;
        d.identity = readIdentity(in);
        // Copied instead of cast, since the bytes in the datagram need not be aligned for a
        // DevInfo.
        std::memcpy(&d.info, in.raw(sizeof(DevInfo)).data(), sizeof(DevInfo));
        d.info.iNo = 0; // numbers are the workstation's own handles
        return Body{d};
    }
    case MsgType::Config: {
        if (size < kConfigFixed)
            return std::nullopt;
        Config c;
        c.target = readIdentity(in);
        c.cmdType = in.i32();
        const auto section = sectionSize(c.cmdType);
        // Both halves matter: an unknown command has no size, and a known one has to bring exactly
        // its own. A CFG_RESET_ALL is valid only with nothing behind the command type.
        if (!section || in.left() != *section)
            return std::nullopt;
        const auto bytes = in.raw(*section);
        c.section.assign(bytes.begin(), bytes.end());
        return Body{std::move(c)};
    }
    case MsgType::ConfigAck:
        if (size != 4)
            return std::nullopt;
        return Body{ConfigAck{in.i32()}};
    case MsgType::Custom: {
        if (size < kCustomFixed)
            return std::nullopt;
        Custom c;
        c.target = readIdentity(in);
        const std::uint32_t n = in.u32();
        // The limit on n comes first, so that only a plausible length reaches the size
        // calculation. The size must then match exactly, padding included: a short text sent
        // without its padding is refused.
        if (n > kMaxRequestText || size != customPayloadSize(n))
            return std::nullopt;
        auto text = readText(in, n);
        if (!text)
            return std::nullopt;
        c.text = std::move(*text);
        return Body{std::move(c)};
    }
    case MsgType::CustomReply: {
        if (size < kCustomReplyFixed)
            return std::nullopt;
        CustomReply r;
        r.status = in.i32();
        const std::uint32_t n = in.u32();
        // Unlike a CUSTOM request, a reply has no minimum size, so the text has to fill the rest
        // of the payload exactly.
        if (n > kMaxReplyText || in.left() != n)
            return std::nullopt;
        auto text = readText(in, n);
        if (!text)
            return std::nullopt;
        r.text = std::move(*text);
        return Body{std::move(r)};
    }
    case MsgType::LockedDevice: {
        if (size != kLockedDevicePayload)
            return std::nullopt;
        LockedDevice d;
        d.identity = readIdentity(in);
        d.schemes = in.u8();
        // A scheme byte of zero would announce a locked terminal without a single way to open a
        // session, so such a record is dropped.
        if (d.schemes == 0 || !allZero(in.raw(3)))
            return std::nullopt;
        std::memcpy(&d.info, in.raw(sizeof(DevInfo)).data(), sizeof(DevInfo));
        d.info.iNo = 0;
        if (!secretsAreZero(d.info))
            return std::nullopt; // a locked record never carries a secret
        return Body{d};
    }
    case MsgType::Hello: {
        if (size != kHelloPayload)
            return std::nullopt;
        auto h = readHello(in);
        if (!h)
            return std::nullopt;
        return Body{*h};
    }
    case MsgType::HelloExt: {
        if (size != kHelloExtPayload)
            return std::nullopt;
        auto h = readHello(in);
        if (!h)
            return std::nullopt;
        HelloExt e;
        e.hello = *h;
        e.cookie = readArray<kTagSize>(in);
        e.token = in.u64();
        e.proof = readArray<kTagSize>(in);
        // Mirrors the check in payloadSize(): a proof makes sense only together with a token.
        if (e.token == 0 && !allZero(e.proof))
            return std::nullopt;
        return Body{e};
    }
    case MsgType::HelloRetry:
        if (size != kHelloRetryPayload)
            return std::nullopt;
        return Body{HelloRetry{readArray<kTagSize>(in)}};
    case MsgType::HelloReply: {
        if (size != kHelloReplyPayload)
            return std::nullopt;
        HelloReply r;
        r.status = in.i32();
        r.schemes = in.u8();
        if (!allZero(in.raw(3)))
            return std::nullopt;
        r.waitMs = in.u32();
        r.session = in.u64();
        r.point = readArray<kPointSize>(in);
        return Body{r};
    }
    case MsgType::Confirm: {
        if (size != kConfirmPayload)
            return std::nullopt;
        Confirm c;
        c.session = in.u64();
        c.tag = readArray<kTagSize>(in);
        return Body{c};
    }
    case MsgType::Confirmed: {
        if (size != kConfirmedPayload)
            return std::nullopt;
        Confirmed c;
        c.status = in.i32();
        c.tag = readArray<kTagSize>(in);
        return Body{c};
    }
    case MsgType::SealedRequest:
        return readSealed<SealedRequest>(in);
    case MsgType::SealedAnswer:
        return readSealed<SealedAnswer>(in);
    case MsgType::SessionEnd: {
        if (size != kSessionEndPayload)
            return std::nullopt;
        SessionEnd e;
        e.session = in.u64();
        e.status = in.i32();
        return Body{e};
    }
    case MsgType::SetPassword: {
        if (size != kSetPasswordPayload)
            return std::nullopt;
        SetPassword p;
        p.target = readIdentity(in);
        const std::uint8_t action = in.u8();
        // Only 0 (remove) and 1 (set) are accepted, so a damaged action byte is not taken for one
        // of the two.
        if (action > 1 || !allZero(in.raw(3)))
            return std::nullopt;
        p.set = action == 1;
        p.verifier = readArray<kVerifierSize>(in);
        if (!p.set && !allZero(p.verifier))
            return std::nullopt;
        return Body{p};
    }
    }
    return std::nullopt; // a type number the protocol does not have
}

} // namespace

// Clears the whole arrays, not just the first character, so nothing remains behind a terminator.
// encode() uses this to strip a locked record and secretsAreZero() to check one, so a new password
// field in DevInfo has to be added here to be covered on both sides.
void blankSecrets(DevInfo& info)
{
    std::memset(info.stWifi.szPasswd, 0, sizeof info.stWifi.szPasswd);
    std::memset(info.szApPasswd, 0, sizeof info.szApPasswd);
    std::memset(info.stMobileNet.szUserPasswd, 0, sizeof info.stMobileNet.szUserPasswd);
}

// Gives the exact section size for a command type, or nullopt for an unknown one; 0 is a real
// answer, for a reset that needs no data. Sections travel as the structs lie in memory, so
// changing the size of one of them changes the protocol for both ends.
std::optional<std::size_t> sectionSize(std::int32_t cmdType)
{
    switch (cmdType) {
    case CFG_BASE_INFO:
        return sizeof(BaseInfoParam);
    case CFG_CMS:
        return sizeof(CmsParam);
    case CFG_LOCAL_ETH0:
        return sizeof(LocalEthParam);
    case CFG_WIFI:
        return sizeof(WifiParam);
    case CFG_MOBILE_NET:
        return sizeof(MobileNetParam);
    case CFG_OSD:
        return sizeof(OsdParam);
    case CFG_NET_MODE:
        return sizeof(NetModeParam);
    case CFG_SYNC_TIME:
        return sizeof(SyncTimeParam);
    case CFG_RESET_ALL:
        return 0;
    default:
        return std::nullopt;
    }
}

std::vector<std::uint8_t> encode(const Message& message)
{
    // Runs before the buffer is made, so an invalid message throws without any output being
    // produced.
    const std::size_t payload = payloadSize(message);
    Writer out(kHeaderSize + payload);
    out.u32(kMagic);
    out.u8(kVersion);
    out.u8(static_cast<std::uint8_t>(typeOf(message.body)));
    // Two bytes that have to be zero; decode() refuses the datagram otherwise.
    out.u16(0);
    out.u32(message.txid);
    // Counts the payload without the header: a HELLO carries 68 here, however long the header is.
    out.u32(static_cast<std::uint32_t>(payload));

    const Body& b = message.body;
    if (const auto* d = std::get_if<Device>(&b)) {
        // Works on a copy because the message is const. iNo is cleared since it is a local number
        // that means nothing to the receiver.
        DevInfo info = d->info;
        info.iNo = 0;
        out.raw(d->identity.data(), kIdentitySize);
        out.raw(&info, sizeof info);
    } else if (const auto* c = std::get_if<Config>(&b)) {
        out.raw(c->target.data(), kIdentitySize);
        out.i32(c->cmdType);
        out.raw(c->section.data(), c->section.size());
    } else if (const auto* a = std::get_if<ConfigAck>(&b)) {
        out.i32(a->status);
    } else if (const auto* c = std::get_if<Custom>(&b)) {
        out.raw(c->target.data(), kIdentitySize);
        out.u32(static_cast<std::uint32_t>(c->text.size()));
        out.raw(c->text.data(), c->text.size());
    } else if (const auto* r = std::get_if<CustomReply>(&b)) {
        out.i32(r->status);
        out.u32(static_cast<std::uint32_t>(r->text.size()));
        out.raw(r->text.data(), r->text.size());
    } else if (const auto* l = std::get_if<LockedDevice>(&b)) {
        DevInfo info = l->info;
        info.iNo = 0;
        // Whatever the caller left in the record, the passwords do not go out. The receiver would
        // also refuse the whole datagram if one were still there.
        blankSecrets(info);
        out.raw(l->identity.data(), kIdentitySize);
        out.u8(l->schemes);
        out.raw("\0\0\0", 3);
        out.raw(&info, sizeof info);
    } else if (const auto* h = std::get_if<Hello>(&b)) {
        writeHello(out, *h);
    } else if (const auto* e = std::get_if<HelloExt>(&b)) {
        writeHello(out, e->hello);
        out.raw(e->cookie.data(), e->cookie.size());
        out.u64(e->token);
        out.raw(e->proof.data(), e->proof.size());
    } else if (const auto* r = std::get_if<HelloRetry>(&b)) {
        out.raw(r->cookie.data(), r->cookie.size());
    } else if (const auto* r = std::get_if<HelloReply>(&b)) {
        out.i32(r->status);
        out.u8(r->schemes);
        out.raw("\0\0\0", 3);
        out.u32(r->waitMs);
        out.u64(r->session);
        out.raw(r->point.data(), r->point.size());
    } else if (const auto* c = std::get_if<Confirm>(&b)) {
        out.u64(c->session);
        out.raw(c->tag.data(), c->tag.size());
    } else if (const auto* c = std::get_if<Confirmed>(&b)) {
        out.i32(c->status);
        out.raw(c->tag.data(), c->tag.size());
    } else if (const auto* s = std::get_if<SealedRequest>(&b)) {
        out.u64(s->session);
        out.u64(s->seq);
        // The box goes out as it is, without a length; the receiver derives its size from the
        // header's payload length.
        out.raw(s->box.data(), s->box.size());
    } else if (const auto* s = std::get_if<SealedAnswer>(&b)) {
        out.u64(s->session);
        out.u64(s->seq);
        out.raw(s->box.data(), s->box.size());
    } else if (const auto* e = std::get_if<SessionEnd>(&b)) {
        out.u64(e->session);
        out.i32(e->status);
    } else if (const auto* p = std::get_if<SetPassword>(&b)) {
        out.raw(p->target.data(), p->target.size());
        out.u8(p->set ? 1 : 0);
        out.raw("\0\0\0", 3);
        out.raw(p->verifier.data(), p->verifier.size());
    }
    // DISCOVER and QUERY are nothing but zero padding.
    return out.finish();
}

std::optional<Message> decode(std::span<const std::uint8_t> datagram)
{
    // Checked before any read, so the header fields below are certain to be there and the
    // subtraction in the length check cannot wrap.
    if (datagram.size() < kHeaderSize || datagram.size() > kMaxAnyDatagram)
        return std::nullopt;
    Reader in(datagram);
    // The operands run from left to right, and each read advances the reader, so the order of
    // these checks is also the order of the fields.
    if (in.u32() != kMagic || in.u8() != kVersion)
        return std::nullopt;
    // The number may match no MsgType at this point; decodeBody() falls out of its switch for
    // those and returns nullopt.
    const auto type = static_cast<MsgType>(in.u8());
    if (in.u16() != 0)
        return std::nullopt;
    Message message;
    message.txid = in.u32();
    const std::uint32_t length = in.u32();
    // The stated length has to equal what actually arrived, so both truncated datagrams and ones
    // with extra bytes at the end are refused.
    if (message.txid == 0 || length != datagram.size() - kHeaderSize)
        return std::nullopt;
    auto body = decodeBody(type, in);
    if (!body)
        return std::nullopt;
    message.body = std::move(*body);
    return message;
}

} // namespace vyr::wire

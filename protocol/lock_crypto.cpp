/*
 * Agrees session keys between a workstation and a terminal from a shared password key, and seals
 * datagrams with them. ClientHandshake sends a random multiple of a generator made from that key;
 * answerHello rebuilds the generator and replies with its own multiple, and finish arrives at the
 * same shared element. deriveKeys turns it into SessionKeys at both ends. Keys come out even when
 * the passwords differ, so the ends must compare workstationTag and terminalTag before relying on
 * seal and open. Salts, setup codes, resume proofs and cookies are made here too.
 */
#include "lock_crypto.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace vyr::lock {

namespace {

// Each label opens the input of one kind of hash, so equal data used for two purposes gives
// unrelated results. Both ends must use the same bytes: changing a label changes every value
// derived with it. The closing zero is left out wherever they are hashed.
constexpr char kSaltLabel[] = "VYRK lock salt 1";
constexpr char kGeneratorLabel[] = "VYRK lock generator 1";
constexpr char kSessionLabel[] = "VYRK lock session 1";
constexpr char kSetupLabel[] = "VYRK setup key 1";
// 32 symbols, so each one drawn evenly carries 5 bits. newSetupCode draws an index below 32, which
// must stay the length of this text.
constexpr char kSetupAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ"; // 32: no 0, O, 1, I
// The key derivation takes exactly 8 context bytes; the ninth element only holds the literal's
// closing zero.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "VYRKsess";
constexpr char kResumeLabel[] = "VYRK resume 1";
constexpr char kCookieLabel[] = "VYRK cookie 1";

// libsodium writes through bare pointers into the wire types, so a size that differs must stop the
// build and not overrun an array.
static_assert(crypto_core_ristretto255_BYTES == wire::kPointSize);
static_assert(crypto_auth_hmacsha256_BYTES == wire::kTagSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == wire::kSealOverhead);
static_assert(crypto_pwhash_SALTBYTES == 16);
static_assert(crypto_kdf_KEYBYTES == 32);

void update(crypto_generichash_state& state, const void* data, std::size_t size)
{
    crypto_generichash_update(&state, static_cast<const unsigned char*>(data), size);
}

// Called before libsodium is used, so a failed initialisation becomes an exception and no
// primitive runs without it.
void requireSodium()
{
    if (!cryptoReady())
        throw std::runtime_error("libsodium cannot be initialised");
}

// The session's generator: a group element from the password key, the
// terminal's identity and the workstation's nonce. Without the key nobody can
// tell it from any other element, so the exchanged points reveal nothing that
// a guess could be tested against.
bool generator(const Key& passwordKey, const wire::Identity& identity, const wire::Nonce& nonce,
               std::array<std::uint8_t, crypto_core_ristretto255_BYTES>& out)
{
    unsigned char hash[crypto_core_ristretto255_HASHBYTES];
    crypto_generichash_state state;
    // The password key is the key of the hash, so each new nonce gives another generator even for
    // the same password and terminal.
    crypto_generichash_init(&state, passwordKey.bytes.data(), passwordKey.bytes.size(), sizeof hash);
    update(state, kGeneratorLabel, sizeof kGeneratorLabel - 1);
    update(state, identity.data(), identity.size());
    update(state, nonce.data(), nonce.size());
    crypto_generichash_final(&state, hash, sizeof hash);
    // Maps the whole hash to a group element whose logarithm nobody knows. Hashing to a scalar and
    // multiplying the base point would reveal it to whoever can guess the password.
    const int r = crypto_core_ristretto255_from_hash(out.data(), hash);
    sodium_memzero(hash, sizeof hash);
    sodium_memzero(&state, sizeof state);
    return r == 0;
}

// Both ends must feed exactly the same fields in the same order. If one of them differs, such as
// the session id or a point altered on the way, the two ends get different keys and the tags do
// not match.
SessionKeys deriveKeys(const std::array<std::uint8_t, 32>& shared, const wire::Hello& hello,
                       wire::SessionId session, const wire::Point& replyPoint)
{
    unsigned char master[crypto_kdf_KEYBYTES];
    crypto_generichash_state state;
    crypto_generichash_init(&state, shared.data(), shared.size(), sizeof master);
    update(state, kSessionLabel, sizeof kSessionLabel - 1);
    update(state, hello.target.data(), hello.target.size());
    update(state, hello.nonce.data(), hello.nonce.size());
    unsigned char sessionBytes[8];
    // Written lowest byte first, whatever the machine's own order: session 0x0102 gives 02 01 and
    // six zero bytes.
    for (int i = 0; i < 8; ++i)
        sessionBytes[i] = static_cast<unsigned char>(session >> (8 * i));
    update(state, sessionBytes, sizeof sessionBytes);
    update(state, hello.point.data(), hello.point.size());
    update(state, replyPoint.data(), replyPoint.size());
    crypto_generichash_final(&state, master, sizeof master);
    SessionKeys keys;
    // The numbers 1 to 5 select independent subkeys of one master. They must stay distinct and
    // mean the same at both ends. With a separate key for each direction, the two sides can both
    // count seq from the same start without repeating a key and nonce pair.
    crypto_kdf_derive_from_key(keys.confirmWorkstation.bytes.data(), 32, 1, kKdfContext, master);
    crypto_kdf_derive_from_key(keys.confirmTerminal.bytes.data(), 32, 2, kKdfContext, master);
    crypto_kdf_derive_from_key(keys.toTerminal.bytes.data(), 32, 3, kKdfContext, master);
    crypto_kdf_derive_from_key(keys.toWorkstation.bytes.data(), 32, 4, kKdfContext, master);
    crypto_kdf_derive_from_key(keys.resume.bytes.data(), 32, 5, kKdfContext, master);
    sodium_memzero(master, sizeof master);
    sodium_memzero(&state, sizeof state);
    return keys;
}

// The order of the points matters: swapping them gives another tag, which workstationTag and
// terminalTag make use of.
wire::Tag tagOver(const Key& key, const wire::Point& first, const wire::Point& second)
{
    unsigned char both[2 * wire::kPointSize];
    std::memcpy(both, first.data(), first.size());
    std::memcpy(both + first.size(), second.data(), second.size());
    wire::Tag tag{};
    crypto_auth_hmacsha256(tag.data(), both, sizeof both, key.bytes.data());
    return tag;
}

// The nonce is seq, lowest byte first, followed by zeros: 258 gives 02 01 and 22 zero bytes. It
// holds nothing random, so a seq must not be used twice with the same key.
void nonceFor(std::uint64_t seq, unsigned char (&nonce)[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES])
{
    std::memset(nonce, 0, sizeof nonce);
    for (int i = 0; i < 8; ++i)
        nonce[i] = static_cast<unsigned char>(seq >> (8 * i));
}

// The part of a sealed datagram that stays readable. It is authenticated with the contents, and
// the encrypted box begins right after it.
constexpr std::size_t kAssociated = wire::kHeaderSize + wire::kSealedFixed; // 32

} // namespace

bool cryptoReady()
{
    // sodium_init returns 1 when it has already run, which counts as ready; only -1 is a failure.
    // The static keeps the first answer.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Key::~Key()
{
    // Each copy of a key wipes its own bytes, so temporaries leave nothing behind when they go out
    // of scope. sodium_memzero is not optimised away as a plain memset might be.
    sodium_memzero(bytes.data(), bytes.size());
}

bool Key::operator==(const Key& other) const
{
    // Compares in constant time, so the duration does not tell how many leading bytes agree.
    return crypto_verify_32(bytes.data(), other.bytes.data()) == 0;
}

SecretBuffer::SecretBuffer(std::string_view text)
{
    requireSodium();
    // sodium_malloc locks the pages and guards them; one byte more so that an
    // empty text still has storage.
    data_ = static_cast<unsigned char*>(sodium_malloc(text.size() + 1));
    if (data_ == nullptr)
        throw std::bad_alloc();
    std::memcpy(data_, text.data(), text.size());
    data_[text.size()] = 0;
    // The added zero is not counted, so view() returns the text alone.
    size_ = text.size();
}

SecretBuffer::~SecretBuffer()
{
    release();
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept : data_(other.data_), size_(other.size_)
{
    // Emptying the source leaves one owner; otherwise both destructors would free the same block.
    other.data_ = nullptr;
    other.size_ = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept
{
    // Without this test, moving an object onto itself would free the text and then keep a pointer
    // to it.
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void SecretBuffer::release()
{
    if (data_ != nullptr)
        sodium_free(data_); // wipes before it frees
    // Clearing both members makes a second release() harmless.
    data_ = nullptr;
    size_ = 0;
}

std::string_view SecretBuffer::view() const
{
    // The view borrows the storage and must not outlive it. An empty buffer, such as one moved
    // from, gives an empty view.
    return data_ == nullptr ? std::string_view()
                            : std::string_view(reinterpret_cast<const char*>(data_), size_);
}

std::array<std::uint8_t, 16> passwordSalt(const wire::Identity& identity)
{
    requireSodium();
    std::array<std::uint8_t, 16> salt{};
    crypto_generichash_state state;
    // A hash without a key or random input: the same identity gives the same salt, so none needs
    // to be stored or exchanged, while two terminals with the same password still get different
    // keys.
    crypto_generichash_init(&state, nullptr, 0, salt.size());
    update(state, kSaltLabel, sizeof kSaltLabel - 1);
    update(state, identity.data(), identity.size());
    crypto_generichash_final(&state, salt.data(), salt.size());
    return salt;
}

std::optional<Key> passwordKey(std::string_view password, const wire::Identity& identity)
{
    requireSodium();
    const auto salt = passwordSalt(identity);
    Key key;
    // Argon2id is slow and needs much memory by design, and fails mainly when that memory cannot
    // be had. The limits are part of the result: other values give another key for the same
    // password.
    if (crypto_pwhash(key.bytes.data(), key.bytes.size(), password.data(), password.size(), salt.data(),
                      kPasswordOpsLimit, kPasswordMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    return key;
}

Key openKey()
{
    return Key{};
}

// Brings a typed code to one form by dropping dashes and spaces and raising a to z: "ab2c-d3"
// becomes "AB2CD3". Other characters pass unchanged and are not checked against the alphabet.
// Nothing left, or too much, gives nullopt.
std::optional<SecretBuffer> normalSetupCode(std::string_view typed)
{
    requireSodium();
    // At most the longest code, so the copy is bounded and wiped.
    char normal[kMaxSetupCodeSize];
    std::size_t n = 0;
    bool tooLong = false;
    for (const char c : typed) {
        if (c == '-' || c == ' ')
            continue;
        // Tested before the write and after separators are skipped, so a code of exactly the
        // greatest length passes however many dashes it has.
        if (n == sizeof normal) {
            tooLong = true;
            break;
        }
        normal[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::optional<SecretBuffer> out;
    if (n > 0 && !tooLong)
        out.emplace(std::string_view(normal, n));
    sodium_memzero(normal, sizeof normal);
    return out;
}

// Expects the output of normalSetupCode; a code with its dashes or in lower case would give a
// different key. The identity makes the same code yield another key on another terminal.
Key setupKey(std::string_view normalCode, const wire::Identity& identity)
{
    requireSodium();
    Key key;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, key.bytes.size());
    update(state, kSetupLabel, sizeof kSetupLabel - 1);
    update(state, identity.data(), identity.size());
    update(state, normalCode.data(), normalCode.size());
    crypto_generichash_final(&state, key.bytes.data(), key.bytes.size());
    sodium_memzero(&state, sizeof state);
    return key;
}

SecretBuffer newSetupCode()
{
    requireSodium();
    // 5 times 4 symbols plus 4 dashes fill the 24 bytes exactly, with no closing zero. The 20
    // symbols carry 100 random bits.
    char code[24]; // 5 groups of 4 and 4 dashes
    std::size_t n = 0;
    for (int group = 0; group < 5; ++group) {
        if (group > 0)
            code[n++] = '-';
        // randombytes_uniform draws evenly from 0 to 31. The dashes are only for reading, so the
        // code must go through normalSetupCode before setupKey.
        for (int i = 0; i < 4; ++i)
            code[n++] = kSetupAlphabet[randombytes_uniform(32)];
    }
    SecretBuffer out(std::string_view(code, n));
    sodium_memzero(code, sizeof code);
    return out;
}

ClientHandshake::ClientHandshake(const Key& passwordKey, const wire::Identity& identity, std::uint8_t scheme)
{
    requireSodium();
    hello_.scheme = scheme;
    hello_.target = identity;
    std::array<std::uint8_t, 32> g{};
    // A failure at either step starts again with a new nonce, so the nonce, scalar and point kept
    // at the end belong together. The scalar stays in the object because finish needs it.
    for (;;) {
        randombytes_buf(hello_.nonce.data(), hello_.nonce.size());
        if (!generator(passwordKey, identity, hello_.nonce, g))
            continue;
        crypto_core_ristretto255_scalar_random(scalar_.data());
        if (crypto_scalarmult_ristretto255(hello_.point.data(), scalar_.data(), g.data()) == 0)
            break;
    }
}

ClientHandshake::~ClientHandshake()
{
    sodium_memzero(scalar_.data(), scalar_.size());
}

// Success means only that the reply could be used, not that the other end knows the password: that
// shows when its tag matches. The object is left unchanged, so another reply can be tried.
std::optional<SessionKeys> ClientHandshake::finish(const wire::HelloReply& reply) const
{
    if (crypto_core_ristretto255_is_valid_point(reply.point.data()) != 1)
        return std::nullopt;
    std::array<std::uint8_t, 32> shared{};
    // Also fails when the product is the identity element, so a reply that would force a known
    // shared value is refused.
    if (crypto_scalarmult_ristretto255(shared.data(), scalar_.data(), reply.point.data()) != 0)
        return std::nullopt;
    SessionKeys keys = deriveKeys(shared, hello_, reply.session, reply.point);
    sodium_memzero(shared.data(), shared.size());
    return keys;
}

// The terminal's side in one call. With a client scalar of 3 and a scalar of 5 here, the points
// are 3G and 5G and both ends reach 15G, but only if both built the same G from the same password
// key.
std::optional<ServerHalf> answerHello(const Key& passwordKey, const wire::Hello& hello,
                                      wire::SessionId session)
{
    requireSodium();
    if (!usablePoint(hello.point))
        return std::nullopt;
    std::array<std::uint8_t, 32> g{};
    if (!generator(passwordKey, hello.target, hello.nonce, g))
        return std::nullopt;
    std::array<std::uint8_t, 32> scalar{};
    std::array<std::uint8_t, 32> shared{};
    ServerHalf half;
    bool done = false;
    // Success is expected at the first scalar; the bound keeps the call from running forever. The
    // shared element is computed only when the reply point was, so both come from the same scalar.
    for (int attempt = 0; attempt < 8 && !done; ++attempt) {
        crypto_core_ristretto255_scalar_random(scalar.data());
        done = crypto_scalarmult_ristretto255(half.point.data(), scalar.data(), g.data()) == 0 &&
               crypto_scalarmult_ristretto255(shared.data(), scalar.data(), hello.point.data()) == 0;
    }
    // The keys are derived at once, so the scalar is not needed again and is wiped on failure as
    // well.
    sodium_memzero(scalar.data(), scalar.size());
    if (!done)
        return std::nullopt;
    half.keys = deriveKeys(shared, hello, session, half.point);
    sodium_memzero(shared.data(), shared.size());
    return half;
}

wire::Tag workstationTag(const SessionKeys& keys, const wire::Point& hello, const wire::Point& reply)
{
    return tagOver(keys.confirmWorkstation, hello, reply);
}

// Another key and the reverse order of points than workstationTag, so one side's tag sent back to
// it does not pass as the other's. Both ends pass the arguments in the same order, hello first.
wire::Tag terminalTag(const SessionKeys& keys, const wire::Point& hello, const wire::Point& reply)
{
    return tagOver(keys.confirmTerminal, reply, hello);
}

bool tagMatches(const wire::Tag& a, const wire::Tag& b)
{
    return crypto_verify_32(a.data(), b.data()) == 0;
}

std::vector<std::uint8_t> seal(const Key& key, wire::MsgType type, std::uint32_t txid,
                               wire::SessionId session, std::uint64_t seq,
                               std::span<const std::uint8_t> inner)
{
    requireSodium();
    // Zero bytes of the final length, so that encode lays out the whole datagram; the encryption
    // then writes over them. With 10 bytes inside, the box takes 26 and the datagram 58.
    std::vector<std::uint8_t> box(inner.size() + wire::kSealOverhead);
    wire::Body body;
    if (type == wire::MsgType::SealedRequest)
        body = wire::SealedRequest{session, seq, box};
    else if (type == wire::MsgType::SealedAnswer)
        body = wire::SealedAnswer{session, seq, box};
    else
        throw std::invalid_argument("lock: only sealed messages are sealed");
    // Encoded before the encryption because the readable part is authenticated as it stands: a
    // later change to the type, txid, session or seq makes open fail.
    std::vector<std::uint8_t> datagram = wire::encode(wire::Message{txid, std::move(body)});
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    nonceFor(seq, nonce);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(datagram.data() + kAssociated, &written, inner.data(),
                                               inner.size(), datagram.data(), kAssociated, nullptr, nonce,
                                               key.bytes.data());
    return datagram;
}

std::optional<std::vector<std::uint8_t>> open(const Key& key, std::span<const std::uint8_t> sealedDatagram)
{
    requireSodium();
    // Guarantees that the reads below stay inside the datagram and that the subtraction for inner
    // cannot wrap. Exactly this length is valid and gives an empty vector, which is not nullopt.
    if (sealedDatagram.size() < kAssociated + wire::kSealOverhead)
        return std::nullopt;
    std::uint64_t seq = 0;
    // Reads seq back lowest byte first, behind the 8 bytes of the session: 02 01 and six zeros
    // give 258. It must match what nonceFor was given in seal.
    for (int i = 0; i < 8; ++i)
        seq |= static_cast<std::uint64_t>(sealedDatagram[wire::kHeaderSize + 8 + i]) << (8 * i);
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    nonceFor(seq, nonce);
    std::vector<std::uint8_t> inner(sealedDatagram.size() - kAssociated - wire::kSealOverhead);
    unsigned long long written = 0;
    // The tag is checked over the readable part and the box together. A wrong key or one changed
    // byte gives nullopt, and no decrypted text leaves the function.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(inner.data(), &written, nullptr,
                                                   sealedDatagram.data() + kAssociated,
                                                   sealedDatagram.size() - kAssociated, sealedDatagram.data(),
                                                   kAssociated, nonce, key.bytes.data()) != 0)
        return std::nullopt;
    return inner;
}

// Hashes a number in a fixed byte order, so the result is the same on every machine: address
// 0x0A000001 with 4 bytes gives 01 00 00 0A. bytes must not exceed 8, the size of le.
static void putLe(crypto_generichash_state& state, std::uint64_t value, int bytes)
{
    unsigned char le[8];
    for (int i = 0; i < bytes; ++i)
        le[i] = static_cast<unsigned char>(value >> (8 * i));
    update(state, le, static_cast<std::size_t>(bytes));
}

// Shows knowledge of an earlier session's resume key without sending it. Nonce and point are
// covered, so the proof fits this Hello alone; the other end computes it again and compares with
// tagMatches.
wire::Tag resumeProof(const Key& resumeKey, const wire::Hello& hello)
{
    requireSodium();
    std::vector<unsigned char> text(kResumeLabel, kResumeLabel + sizeof kResumeLabel - 1);
    text.insert(text.end(), hello.target.begin(), hello.target.end());
    text.insert(text.end(), hello.nonce.begin(), hello.nonce.end());
    text.insert(text.end(), hello.point.begin(), hello.point.end());
    wire::Tag tag{};
    crypto_auth_hmacsha256(tag.data(), text.data(), text.size(), resumeKey.bytes.data());
    return tag;
}

// Whoever holds the secret can compute the cookie again from the same inputs, so none needs to be
// stored. Another address, slot, target, nonce or point gives a different cookie.
wire::Tag helloCookie(const Key& secret, std::uint32_t address, std::uint64_t slot, const wire::Hello& hello)
{
    requireSodium();
    wire::Tag cookie{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, secret.bytes.data(), secret.bytes.size(), cookie.size());
    update(state, kCookieLabel, sizeof kCookieLabel - 1);
    putLe(state, address, 4);
    putLe(state, slot, 8);
    update(state, hello.target.data(), hello.target.size());
    update(state, hello.nonce.data(), hello.nonce.size());
    update(state, hello.point.data(), hello.point.size());
    crypto_generichash_final(&state, cookie.data(), cookie.size());
    return cookie;
}

bool usablePoint(const wire::Point& point)
{
    requireSodium();
    // The identity element's one encoding is 32 zero bytes: no scalar turns
    // it into a shared secret, so it is refused before any is tried.
    return sodium_is_zero(point.data(), point.size()) == 0 &&
           crypto_core_ristretto255_is_valid_point(point.data()) == 1;
}

Key randomKey()
{
    requireSodium();
    Key key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    return key;
}

wire::SessionId randomSessionId()
{
    requireSodium();
    wire::SessionId id = 0;
    // Draws again on zero, so callers never receive 0 as a session id.
    while (id == 0)
        randombytes_buf(&id, sizeof id);
    return id;
}

} // namespace vyr::lock

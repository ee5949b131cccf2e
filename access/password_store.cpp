/*
 * Keeps the program's one password store in a function-local static that the getter and the setter
 * share. The slot starts empty, and the first passwordStore() call fills it with a store that has
 * no keyring.
 */
#include "password_store.h"

#include <utility>

namespace vyr {

namespace {

// Where no keyring was installed: every read finds none, nothing is kept.
class NoKeyringStore final : public PasswordStore {
public:
    void read(const std::string&, std::function<void(StoredPassword)> done) override
    {
        done(StoredPassword{});
    }
    void write(const std::string&, const SecretBytes&) override {}
    void remove(const std::string&) override {}
};

std::unique_ptr<PasswordStore>& currentStore()
{
    static std::unique_ptr<PasswordStore> store;
    return store;
}

} // namespace

// The reference holds only until setPasswordStore replaces the store and the returned owner is
// destroyed.
PasswordStore& passwordStore()
{
    std::unique_ptr<PasswordStore>& store = currentStore();
    if (!store)
        store = std::make_unique<NoKeyringStore>();
    return *store;
}

std::unique_ptr<PasswordStore> setPasswordStore(std::unique_ptr<PasswordStore> store)
{
    return std::exchange(currentStore(), std::move(store));
}

} // namespace vyr

// A keyring in memory whose answers come when the test says: held until
// answerAll() (a real keyring answers later, or never), at once, or through
// `deliver` (the Qt tests hand them to the next turn of the event loop).
#pragma once

#include "password_store.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vyr::ui::testing {

class ScriptedKeyring final : public PasswordStore {
public:
    bool present = true; // false: there is no keyring at all
    bool answerAtOnce = false;
    std::function<void(std::function<void()>)> deliver; // set: hands each answer over
    std::map<std::string, std::string> entries;
    std::vector<std::string> reads;
    std::vector<std::function<void()>> pending;

    void read(const std::string& key, std::function<void(StoredPassword)> done) override
    {
        reads.push_back(key);
        auto answer = [this, key, done] {
            StoredPassword stored;
            const auto entry = entries.find(key);
            if (!present)
                stored.status = StoredPassword::Status::NoKeyring;
            else if (entry == entries.end())
                stored.status = StoredPassword::Status::NotFound;
            else {
                stored.status = StoredPassword::Status::Found;
                stored.password = SecretBytes(entry->second);
            }
            done(std::move(stored));
        };
        if (answerAtOnce)
            answer();
        else if (deliver)
            deliver(answer);
        else
            pending.push_back(answer);
    }
    void write(const std::string& key, const SecretBytes& password) override
    {
        entries[key] = std::string(password.c_str(), password.size());
    }
    void remove(const std::string& key) override { entries.erase(key); }
    // Hands out every answer waiting.
    void answerAll()
    {
        std::vector<std::function<void()>> now;
        now.swap(pending);
        for (auto& answer : now)
            answer();
    }
};

} // namespace vyr::ui::testing

// The locale of one test: LC_ALL set for the guard's life, then put back.
// Text shown on screen is UTF-8 under a UTF-8 locale only.
#pragma once
#include <cstdlib>
#include <string>

namespace test_support {

struct Locale {
    std::string saved;
    bool had;
    explicit Locale(const char* name) : had(std::getenv("LC_ALL") != nullptr) {
        if (had) saved = std::getenv("LC_ALL");
        setenv("LC_ALL", name, 1);
    }
    ~Locale() {
        if (had)
            setenv("LC_ALL", saved.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;
};

}  // namespace test_support

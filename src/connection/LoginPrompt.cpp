/*
 * Keeps the process's one login prompt in a function-local static, which setLoginPrompt swaps and
 * askLogin calls, refusing when it is empty.
 */
#include "connection/LoginPrompt.h"

#include <utility>

namespace {
LoginPrompt &installedPrompt()
{
    static LoginPrompt prompt;
    return prompt;
}
} // namespace

LoginPrompt setLoginPrompt(LoginPrompt prompt) { return std::exchange(installedPrompt(), std::move(prompt)); }

std::optional<LoginAnswer> askLogin(const LoginRequest &request)
{
    const LoginPrompt &prompt = installedPrompt();
    if (!prompt)
        return std::nullopt;
    return prompt(request);
}

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The login dialog as the start-up sees it. The program installs a prompt that
// shows its login window; tests install one that answers from a script; a tool
// without windows installs none, and an empty prompt refuses (as Cancel would).

struct LoginRequest
{
    QString databaseName; // shown in the dialog's group box
    QStringList users;    // the user list, in the order the database returned it
    QString user;         // proposed user name
};

struct LoginAnswer
{
    QString user;     // the user field's text (need not be in the list)
    QString password; // never logged, never shown
    // The entry of the user list selected in the dialog, -1 for none. When it
    // is the user exactly it names the user's entry (two entries may differ
    // only in letter case); otherwise the first entry equal to the user
    // without regard to case does.
    qsizetype selected = -1;
};

using LoginPrompt = std::function<std::optional<LoginAnswer>(const LoginRequest &)>;

// Replaces the prompt; returns the one installed before.
LoginPrompt setLoginPrompt(LoginPrompt prompt);

// Asks the installed prompt; nullopt when it was cancelled or none is installed.
std::optional<LoginAnswer> askLogin(const LoginRequest &request);

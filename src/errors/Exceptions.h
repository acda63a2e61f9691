#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// The suite's exceptions. Their message is the German text shown to the user.
class ETarVeloError : public std::runtime_error
{
public:
    explicit ETarVeloError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    const QString &Message() const { return m_message; }

private:
    QString m_message;
};

class ETRDeleteError : public ETarVeloError
{
public:
    using ETarVeloError::ETarVeloError;
};

class ETRDeadlock : public ETarVeloError
{
public:
    using ETarVeloError::ETarVeloError;
};

class ETRDataSetError : public ETarVeloError
{
public:
    // ErrorCode 0.
    explicit ETRDataSetError(const QString &message)
        : ETarVeloError(message)
    {
    }
    // For errors of numbered constraints: the constraint number, -1 when none
    // could be determined.
    ETRDataSetError(const QString &message, int32_t errorCode)
        : ETarVeloError(message)
        , ErrorCode(errorCode)
    {
    }

    int32_t ErrorCode = 0;
};

#pragma once

// The SQL codes of server errors that the program tells apart, by name. Where
// an error's category (EQXDatabaseError::category()) says what is needed, the
// category is asked instead.
namespace SqlCode {

constexpr int TokenUnknown = -104;
constexpr int UnknownObject = -204;
constexpr int UnknownColumn = -206;
constexpr int Check = -297;
constexpr int StringTooLong = -303;
constexpr int ForeignKey = -530;
constexpr int NoPermission = -551;
constexpr int Validation = -625;
constexpr int Overflow = -802;
constexpr int DuplicateKey = -803;
constexpr int DatabaseException = -836;
constexpr int LockConflict = -901;
constexpr int Internal = -902;
constexpr int Deadlock = -913;

} // namespace SqlCode

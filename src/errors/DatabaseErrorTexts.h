#pragma once

#include <QString>

#include <cstdint>

// The German messages that replace database errors of posts and deletes.
namespace DatabaseErrorTexts {

// Constraint numbers come from the names of the database's constraints and
// unique indices ("TRCONSTR_<n>"; 500 for the address index); numbers without
// a message of their own, -1 included, take the table's general message.
QString ForeignKeyMessage(int32_t constraintNumber);
QString UniqueKeyMessage(int32_t constraintNumber);
// The message for a database exception "FEHLER_..." named in `errorMessage`.
QString DatabaseExceptionMessage(const QString &errorMessage);

inline const QString RecordLocked = QStringLiteral(
    u"Der aktuelle Datensatz ist gerade in Bearbeitung.\n\rSpeichern Sie alle offenen Fenster oder versuchen es später noch einmal.");
inline const QString StillReferenced =
    QStringLiteral(u"Datensatz wird in anderen Tabellen verwendet und kann daher nicht gelöscht werden");
inline const QString CharacterSetError =
    QStringLiteral(u"Fehler beim Speichern des verwendeten Charactersets!");
inline const QString PostErrorPrefix = QStringLiteral(u"Post-Error: :\n\r");
inline const QString LineBreak = QStringLiteral(u"\n\r");

} // namespace DatabaseErrorTexts

#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A configuration file (INI, registry hive) that could not be written. The
// previous content of the file is unchanged.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file's content in one step: the bytes go to a temporary file in
// the same folder, which is renamed over the file only when everything was
// written. A crash, a full disk or a refused write leaves the old content.
// Throws FileWriteError on failure.
void saveFileAtomically(const QString &path, const QByteArray &bytes);

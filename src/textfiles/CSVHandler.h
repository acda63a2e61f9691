#pragma once

#include "textfiles/UnitAsciiStreams.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Imports separator-delimited lists with an import configuration: owns the
// import streams and loads the configuration as soon as a list's header has
// been read (OnLoadConfigFile may choose it for the list at hand).
//
// On top of the streams it reads a list for an importer:
//     handler.SetFilename(path); handler.SetConfigFile(config);
//     handler.Open();                       // header read, configuration loaded
//     for (; !handler.Eof(); handler.Next())
//         use(handler.FieldByName("QUELLE"), handler.LineNumber());
// Errors (file unreadable, empty, no header, an unclosed quote, a record over
// the limits, a bad configuration) are ETextFileError with a German message
// naming the file and line.
class TCSVHandler : public QObject
{
    Q_OBJECT
public:
    using TGetFieldValueEvent = std::function<void(const QString &FieldName, QString &Text)>;

    explicit TCSVHandler(QObject *owner = nullptr);
    ~TCSVHandler() override;

    // The import stream's separator; ";" unless set.
    QChar Trennzeichen() const;
    void SetTrennzeichen(QChar value);
    const QString &Filename() const { return m_filename; }
    void SetFilename(const QString &value) { m_filename = value; }
    const QString &OutputFile() const { return m_outputFile; }
    void SetOutputFile(const QString &value) { m_outputFile = value; }
    const QString &ConfigFile() const { return m_configFile; }
    void SetConfigFile(const QString &value) { m_configFile = value; }

    // Raised after a header was read, right before the configuration is loaded.
    std::function<void(TCSVHandler *Sender)> OnLoadConfigFile;
    // Supplies or changes a field's text by name (FieldByName).
    TGetFieldValueEvent OnGetField;

    TQXAsciiFileStream *ImportStream() const { return m_importStream.get(); }
    TQXAsciiFileStream *SecondStream() const { return m_secondStream.get(); }

    // Opens Filename in the import stream, which reads it piece by piece as
    // the records are walked, and reads its header (which loads the
    // configuration); the first record is then current.
    void Open();
    bool Eof() const { return m_importStream->Eof(); }
    void Next() { m_importStream->Next(); }
    // Whether the importer's field Name comes from a column of the header.
    bool HasField(const QString &Name) const { return m_importStream->FieldIndex(Name) >= 0; }
    // The current record's text for the importer's field Name after the
    // configuration's translation ("" for a field the list does not have),
    // then passed through OnGetField.
    QString FieldByName(const QString &Name) const;
    // 1-based line of the list where the current record begins.
    qint64 LineNumber() const { return m_importStream->LineNumber(); }

private:
    void headerStep();

    QString m_filename;
    QString m_outputFile;
    QString m_configFile;
    // Declared in this order so that the second stream is freed first.
    std::unique_ptr<TQXAsciiFileStream> m_importStream;
    std::unique_ptr<TQXAsciiFileStream> m_secondStream;
};

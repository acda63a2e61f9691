/*
 * Ties an import stream to its configuration: the constructor hooks headerStep into the stream's
 * header event, so Open leads from the header to the configuration before records are used.
 */
#include "textfiles/CSVHandler.h"

TCSVHandler::TCSVHandler(QObject *owner)
    : QObject(owner)
    , m_importStream(std::make_unique<TQXAsciiFileStream>())
{
    m_importStream->OnHeader = [this](TQXCSVFileStream *) { headerStep(); };
    m_secondStream = std::make_unique<TQXAsciiFileStream>();
}

TCSVHandler::~TCSVHandler()
{
    m_secondStream.reset();
    m_importStream.reset();
}

QChar TCSVHandler::Trennzeichen() const { return m_importStream->Separator(); }

void TCSVHandler::SetTrennzeichen(QChar value) { m_importStream->SetSeparator(value); }

void TCSVHandler::headerStep()
{
    if (OnLoadConfigFile)
        OnLoadConfigFile(this);
    // m_configFile is read after the callback, which may therefore still set it; an empty name
    // loads nothing.
    m_importStream->LoadConfig(m_configFile);
}

void TCSVHandler::Open()
{
    m_importStream->StreamFromFile(m_filename);
    m_importStream->First();
    if (m_importStream->FieldNames().isEmpty()) {
        const bool empty = m_importStream->LineNumber() == 0;
        throw ETextFileError((empty ? QStringLiteral("Die Datei \"%1\" ist leer.")
                                    : QStringLiteral("Die Datei \"%1\" hat keine Kopfzeile."))
                                 .arg(m_filename));
    }
}

QString TCSVHandler::FieldByName(const QString &Name) const
{
    const int index = m_importStream->FieldIndex(Name);
    QString text = index >= 0 ? m_importStream->GetFieldText(index) : QString();
    // Also called with an empty text when the list has no such column, so the callback can supply
    // the field.
    if (OnGetField)
        OnGetField(Name, text);
    return text;
}

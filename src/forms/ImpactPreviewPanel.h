#pragma once

#include <QFrame>
#include <QString>

class ConversionPreview;
class QLabel;
class QTimer;
struct TConversionImpact;

// The converter window's preview of the next conversion: rows that move per
// table, designations renamed and to what, and what would make the conversion
// fail. Follows the entry after a short pause, so typing never waits for the
// database; a failing read shows its text in the panel.
class ImpactPreviewPanel : public QFrame
{
    Q_OBJECT
public:
    explicit ImpactPreviewPanel(ConversionPreview *preview, QWidget *parent = nullptr);

    // The entry as it stands; the panel reads it after the pause.
    void setInput(const QString &quelle, const QString &ziel, const QString &tuer, const QString &lfdNr);
    // Reads the current entry again after the pause (the database changed).
    void refresh();

    QLabel *Text;
    // The pause after the last change.
    QTimer *Delay;

    // The message for a running number that is no number; it names the field.
    static QString lfdNrMessage(const QString &text);
    // The panel's text for an impact, as rich text.
    static QString describe(const TConversionImpact &impact, const QString &tuer);

private:
    void read();

    ConversionPreview *m_preview;
    QString m_quelle;
    QString m_ziel;
    QString m_tuer;
    QString m_lfdNr;
};

/*
 * Shows a fixed-size window with help texts, a close button and the program version. The
 * constructor builds everything and registers the window in the global FOHilfeKonverter, and the
 * destructor takes that entry back. The version label stays empty until the window is shown, when
 * showEvent fills it through FormShow.
 */
#include "forms/FormHilfeKonverter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// Does not own the window: the constructor sets it and the destructor clears it, so test it for
// null before use.
TFOHilfeKonverter *FOHilfeKonverter = nullptr;

TFOHilfeKonverter::TFOHilfeKonverter(QWidget *parent)
    : QDialog(parent)
{
    FOHilfeKonverter = this;
    setObjectName(QStringLiteral("FOHilfeKonverter"));
    setWindowTitle(QStringLiteral("Hilfe"));
    // No title-bar buttons, a fixed border.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("MS Sans Serif"));
    // Sized in pixels like the window itself, whose 432 x 281 do not grow with the text.
    f.setPixelSize(11);
    setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    // Adds one wrapped paragraph, so the order of the calls below is the order on screen.
    auto text = [this, layout](const QString &content, bool bold) {
        auto *label = new QLabel(content, this);
        label->setWordWrap(true);
        if (bold) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        layout->addWidget(label);
    };
    text(QStringLiteral(
             "Mit diesem Programmes können Sie Objekte als Parteien eines anderen bereits bestehenden "
             "Objekts abspeichern."),
         true);
    text(QStringLiteral("Das Programm geht dabei nach folgenden Schritten vor:"), false);
    text(QStringLiteral(
             "1) Es wird im bereits vorhandenen Objekt (=Zielobjekt) eine Partei mit den Adreßdaten des "
             "alten Objekts angelegt."),
         false);
    text(QStringLiteral(
             "2) Alle zum alten Objekt gespeicherten Rauchfänge, Feuerstätten, sowie Leistungen werden "
             "dieser Partei im neuen Objekts zugeordnet."),
         false);
    text(QStringLiteral("3) Die alte Objektnummer (das alte Objekt) wird entfernt."), false);
    text(QStringLiteral(
             "Zum Anlegen der Partei ist die Angabe einer EINDEUTIGEN Türnummer UNBEDINGT erforderlich !"),
         true);
    // Takes up the spare height and keeps the button row at the bottom edge.
    layout->addStretch(1);
    auto *bottom = new QHBoxLayout;
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                              QStringLiteral("Schließen"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    LblVersion = new QLabel(this);
    LblVersion->setObjectName(QStringLiteral("LblVersion"));
    LblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(BitBtn1);
    bottom->addWidget(LblVersion, 1);
    layout->addLayout(bottom);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(432, 281);
}

TFOHilfeKonverter::~TFOHilfeKonverter()
{
    // A second window takes over the pointer. If the first is then destroyed, the pointer must go
    // on naming the second.
    if (FOHilfeKonverter == this)
        FOHilfeKonverter = nullptr;
}

void TFOHilfeKonverter::FormShow() { LblVersion->setText(QStringLiteral("Version: 2.19.15")); }

void TFOHilfeKonverter::showEvent(QShowEvent *e)
{
    // Runs before the base class handles the event, so the label is filled when the window
    // appears.
    FormShow();
    QDialog::showEvent(e);
}

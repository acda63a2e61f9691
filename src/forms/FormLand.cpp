/*
 * Builds a modal dialog with ten radio buttons and passes the code of the chosen one to StoreLand.
 * The code travels as the button's id in RGLandItems, so the order on screen and the stored number
 * are independent of each other. installLandDialog hands setLandPrompt the function that opens the
 * dialog, so it has to run before the prompt is wanted.
 */
#include "forms/FormLand.h"

#include "connection/SuiteConfiguration.h"
#include "platform/MessageBox.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

TFOLand::TFOLand(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FOLand"));
    setWindowTitle(QStringLiteral("Länderspezifische Konfiguration"));
    TarVelo = new QLabel(QStringLiteral("Länderspezifische Anpassungen"), this);
    TarVelo->setObjectName(QStringLiteral("TarVelo"));
    QFont bold = TarVelo->font();
    bold.setBold(true);
    TarVelo->setFont(bold);
    auto *hint = new QLabel(QStringLiteral("Bitte klicken Sie hier Ihr Bundesland an:"), this);

    RGLand = new QGroupBox(this);
    RGLand->setObjectName(QStringLiteral("RGLand"));
    RGLandItems = new QButtonGroup(this);
    auto *grid = new QGridLayout(RGLand);
    // The numbers are the codes that get stored, not positions: entries may change places, but a
    // number must stay with its name. None is negative, which keeps them apart from the -1 that
    // checkedId gives when nothing is chosen.
    const std::pair<const char *, int> items[] = {
        {"Wien", 0},       {"Burgenland", 6},  {"Niederösterreich", 1}, {"Oberösterreich", 2},
        {"Salzburg", 3},   {"Steiermark", 7},  {"Kärnten", 8},          {"Tirol", 4},
        {"Vorarlberg", 5}, {"Salzburg+NÖ", 10}};
    // Three columns, filled top to bottom.
    const int rows = 4;
    // The bound must match the number of items. Entry 5, Steiermark, lands in row 5 % 4 = 1 and
    // column 5 / 4 = 1 and gets the id 7.
    for (int i = 0; i < 10; ++i) {
        auto *button = new QRadioButton(QString::fromUtf8(items[i].first), RGLand);
        RGLandItems->addButton(button, items[i].second);
        grid->addWidget(button, i % rows, i / rows);
    }

    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TarVelo);
    layout->addWidget(hint);
    layout->addWidget(RGLand);
    layout->addWidget(BtnOK, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BtnOK, &QPushButton::clicked, this, &TFOLand::BtnOKClick);
}

void TFOLand::BtnOKClick()
{
    const int code = RGLandItems->checkedId();
    // Without a choice the dialog stays open, so StoreLand is not called with -1.
    if (code < 0) {
        showMessage(MsgKind::Error, QStringLiteral("Sie müssen zuerst ihr Bundesland angeben !"));
        return;
    }
    try {
        // An exception from the write leads to the warning, after which the dialog still closes as
        // accepted.
        StoreLand(code);
    } catch (const std::exception &) {
        showMessage(MsgKind::Warning, QStringLiteral("Registry konnte nicht geschrieben werden.\r\n"
                                                     "Registryeinträge müssen manuell durchgeführt werden."));
    }
    accept();
}

void installLandDialog()
{
    setLandPrompt([] {
        TFOLand dialog;
        dialog.exec();
    });
}

/*
 * Shows a modal dialog with a list of configuration names and returns the index of the selected
 * row to whoever asks through the prompt. installChooseConfigDialog() registers a callback that
 * builds a new dialog for each question, so it has to run before the prompt is needed. OK and a
 * double click both end in accept().
 */
#include "forms/MessageChooseConfig.h"

#include "connection/UnitAppPaths.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TMEChooseConfig::TMEChooseConfig(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("MEChooseConfig"));
    setWindowTitle(QStringLiteral("Konfiguration wählen"));
    auto *label =
        new QLabel(QStringLiteral("Bitte wählen Sie aus welche Konfiguration Sie starten wollen:"), this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    LBConfig = new QListWidget(this);
    LBConfig->setObjectName(QStringLiteral("LBConfig"));
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(LBConfig);
    layout->addWidget(BtnOK, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(LBConfig, &QListWidget::itemDoubleClicked, this, &TMEChooseConfig::LBConfigDblClick);
}

// The base version would end exec(), and the callback would then return a row the user never
// confirmed.
void TMEChooseConfig::reject() {}

void TMEChooseConfig::LBConfigDblClick(QListWidgetItem *) { accept(); }

void installChooseConfigDialog()
{
    setConfigChoicePrompt([](const QStringList &names) {
        TMEChooseConfig dialog;
        dialog.LBConfig->addItems(names);
        // Preselects the first name so that OK works without a click; an empty list has no row,
        // and -1 is returned.
        dialog.LBConfig->setCurrentRow(0);
        dialog.exec();
        return dialog.LBConfig->currentRow();
    });
}

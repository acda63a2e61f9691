/*
 * Asks for a database user and password in a modal window of fixed size. loginDialogPrompt returns
 * a function that builds a fresh TFOLogin for each request, fills it from the request, runs it and
 * turns the fields into a LoginAnswer. The dialog itself checks nothing: OK accepts whatever was
 * entered, and judging it is left to the caller.
 */
#include "forms/FormLogin.h"

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Members are initialised in the order of their declaration, so GroupBox1 must stay declared
// before LblDatenbank, which takes it as its parent.
TFOLogin::TFOLogin(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , GroupBox1(new QGroupBox(QStringLiteral("Datenbank "), this))
    , LblDatenbank(new QLabel(GroupBox1))
    , LblUser(new QLabel(QStringLiteral("Benutzer:"), this))
    , LblPasswort(new QLabel(QStringLiteral("Passwort:"), this))
    , EDUser(new TQXComboBox(this))
    , EDPW(new TQXEdit(this))
    , BtnOk(new QPushButton(QStringLiteral("OK"), this))
    , BtnCancel(new QPushButton(QStringLiteral("Abbrechen"), this))
{
    setObjectName(QStringLiteral("FOLogin"));
    setWindowTitle(QStringLiteral("Datenbank Login"));
    setModal(true);

    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    QFont bold = GroupBox1->font();
    bold.setBold(true);
    GroupBox1->setFont(bold);
    LblDatenbank->setObjectName(QStringLiteral("LblDatenbank"));
    // Child widgets inherit the group box's bold font, so the label gets the dialog's own font
    // with bold switched off.
    QFont normal = font();
    normal.setBold(false);
    LblDatenbank->setFont(normal);
    LblDatenbank->setWordWrap(true);
    // Keeps room for two lines, so that a long name can wrap.
    LblDatenbank->setMinimumHeight(2 * LblDatenbank->fontMetrics().height());
    auto *groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->addWidget(LblDatenbank);

    EDUser->setObjectName(QStringLiteral("EDUser"));
    EDUser->LocateOptions = loCaseInsensitive | loPartialKey;
    EDUser->MustFind = false;
    EDUser->SetDropDownCount(19);
    EDUser->EditControl()->setAccessibleName(QStringLiteral("User"));
    LblUser->setBuddy(EDUser->EditControl());

    EDPW->setObjectName(QStringLiteral("EDPW"));
    EDPW->setEchoMode(QLineEdit::Password);
    EDPW->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    EDPW->SetBorderWidth(1);
    EDPW->setAccessibleName(QStringLiteral("Passwort"));
    LblPasswort->setBuddy(EDPW);

    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QGridLayout;
    fields->addWidget(LblUser, 0, 0);
    fields->addWidget(EDUser, 0, 1);
    fields->addWidget(LblPasswort, 1, 0);
    fields->addWidget(EDPW, 1, 1);
    fields->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(300);
    EDUser->setMinimumWidth(180);

    // Each call places its second widget right after the first, so the calls must follow the order
    // of the chain. The box's inner edit control stands for the box here, as it does for the
    // label's buddy.
    setTabOrder(EDUser->EditControl(), EDPW);
    setTabOrder(EDPW, BtnOk);
    setTabOrder(BtnOk, BtnCancel);
    EDUser->setFocus();
}

LoginPrompt loginDialogPrompt()
{
    return [](const LoginRequest &request) -> std::optional<LoginAnswer> {
        TFOLogin dialog;
        dialog.LblDatenbank->setText(request.databaseName);
        // The list and the text go in before ItemIndexOfText is asked, since it is passed neither
        // and has to look the text up in the box.
        dialog.EDUser->SetItems(request.users);
        dialog.EDUser->SetText(request.user);
        dialog.EDUser->SetItemIndex(dialog.EDUser->ItemIndexOfText());
        // The texts set above can change the size the layout needs, and centring depends on the
        // final size.
        dialog.adjustSize();
        // A dialog of 300 x 200 has its centre at (149, 99); on an area centred at (960, 520) it
        // moves to (811, 421). Without a screen the position is left to the window system.
        if (QScreen *screen = dialog.screen())
            dialog.move(screen->availableGeometry().center() - dialog.rect().center());
        // Cancelling gives an empty optional, which the caller can tell from an answer with empty
        // fields.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return LoginAnswer{dialog.EDUser->Text(), dialog.EDPW->text(), dialog.EDUser->ItemIndex()};
    };
}

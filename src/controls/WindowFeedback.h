#pragma once

#include "platform/MessageBox.h"

// QMessageBox with the kind's icon and the requested buttons.
class GuiMessagePresenter : public MessagePresenter
{
public:
    MsgResult present(const Message &message) override;
};

// What a program with windows installs at its start: message boxes for every
// message, the hourglass while the database layer works, and the standard
// error box for an error that the database layer caught at a slot or timer.
void installWindowFeedback();

// TComboBox: a drop-down combo box that a screen reader names by its label, not by its text.
#pragma once

#include <QComboBox>

namespace widgets {

// A QComboBox of its own class, so that the accessibility interfaces (accessibility.h) read it as
// a combo box named by its accessible name (the wording of its label), with its current text as
// its value. Qt's own combo box reads on Linux with its current text as its name: the dish field
// would be announced as "Бутерброд с сыром" rather than as the field it is.
class TComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
};

} // namespace widgets

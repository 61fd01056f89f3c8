// The second press of a double click whose first press closed a modal window: it acts on nothing.
#pragma once

namespace widgets {

// From now on, when a modal window (a form shown modally, a message box, the error report) closes
// after a mouse press on it, the next press of the same button that would make a double click of
// that one (within the double-click time and distance) reaches no window, nor do its double-click
// event and its release. Without this, the second click of a double click on "Сохранить заказ"
// lands on whatever lies under the closed editor. Idempotent.
void GuardClicksAfterModalClose();

} // namespace widgets

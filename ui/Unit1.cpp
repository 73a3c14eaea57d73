#include "ui/Unit1.h"

#include <QFont>
#include <QKeyEvent>

#include "ui/fonts.h"
#include "ui/window_place.h"
#include "ui_Unit1.h"

TInfo* Info = nullptr;

TInfo::TInfo(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TInfo>()) {
  // The design's font is rarely installed; the hint lets the nearest sans-serif face stand in.
  // Panel1 sets only size and weight, so it inherits family and hint from here.
  GiveWindowFace("TInfo");
  ui_->setupUi(this);

  // Client area as designed; a set position also keeps Qt from centring the window on its parent.
  setFixedSize(456, 571);
  KeepAtDesignedPlace(*this, QPoint(274, 105));

  connect(ui_->Button1, &QPushButton::clicked, this, &TInfo::Button1Click);
}

TInfo::~TInfo() = default;

// Hides the window through the same path as the close box, which also ends a running exec().
void TInfo::Button1Click() { close(); }

void TInfo::keyPressEvent(QKeyEvent* event) {
  // Only the button and the close box close this window; Escape does nothing here.
  if (event->matches(QKeySequence::Cancel)) return;
  QDialog::keyPressEvent(event);
}

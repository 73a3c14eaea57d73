#include "Unit1.h"

TInfo::TInfo(QWidget* parent) : QDialog(parent) {
  ui_.setupUi(this);
  connect(ui_.Button1, &QPushButton::clicked, this, &TInfo::Button1Click);
}

void TInfo::Button1Click() { close(); }

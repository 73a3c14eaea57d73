#pragma once

#include <QDialog>

#include "ui_Unit1.h"

// The about window: created hidden at start-up, shown modally by About,
// hidden again by its button or its close box.
class TInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TInfo(QWidget* parent = nullptr);

 public slots:
  void Button1Click();

 private:
  Ui::TInfo ui_;
};

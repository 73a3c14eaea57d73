#pragma once

#include <QDialog>
#include <memory>

class QKeyEvent;

namespace Ui {
class TInfo;
}

// The about window: created hidden at start-up, shown modally by About,
// hidden again by its button or its close box; every show finds it as designed.
class TInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TInfo(QWidget* parent = nullptr);
  ~TInfo() override;

 public slots:
  void Button1Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The generated form stays out of this header, so users of the window need no uic output.
  std::unique_ptr<Ui::TInfo> ui_;
};

// The about window, made hidden at start-up and kept for the whole run.
extern TInfo* Info;

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <chrono>

#include "core/preview_protocol.h"

// The window's side of the preview helper (korvalen-preview): it starts a helper for each request
// and reads its reply while the window's events run. A helper that dies, breaks the protocol,
// answers more than a reply may hold or answers too late is killed.
namespace kvl::app {

class preview_helper {
  public:
    explicit preview_helper(QString program);
    ~preview_helper();
    preview_helper(const preview_helper&) = delete;
    preview_helper& operator=(const preview_helper&) = delete;

    // False when no whole, valid reply came.
    bool ask(const preview_request& request, preview_reply& reply);

    // How long a request may take, from the moment it is sent.
    std::chrono::milliseconds time_limit{10000};
    // How the last helper that stopped ended: by a signal (its number) or 0.
    int last_signal() const { return last_signal_; }

  private:
    bool start();
    void stop();
    // Reads what the helper wrote; true once the reply is whole, with `broken` set when it cannot be.
    bool take_output(preview_request_kind asked, bool& broken);

    QString program_;
    QProcess process_;
    QByteArray received_;
    int last_signal_ = 0;
};

// The helper beside the program.
QString preview_helper_program();

}  // namespace kvl::app

/*
 * Runs one helper process per request. ask starts it afresh, writes the encoded request, then runs
 * a local event loop that ends on the deadline, on the helper's exit, or when take_output finds
 * the reply whole or broken. received_ gathers standard output across signals and is cleared
 * before and after each request. On any failure the helper is killed and last_signal_ takes its
 * exit code if it crashed, else 0.
 */
#include "preview_helper.h"

#include <QEventLoop>
#include <QTimer>

#include "platform/program_files.h"

namespace kvl::app {

QString preview_helper_program() {
    return QString::fromStdString(platform::program_files::of_this_process().program("korvalen-preview"));
}

preview_helper::preview_helper(QString program) : program_(std::move(program)) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Error output is thrown away, so only standard output is read as the reply.
    process_.setStandardErrorFile(QProcess::nullDevice());
}

preview_helper::~preview_helper() {
    stop();
}

bool preview_helper::start() {
    // Any helper still running from before is stopped first.
    stop();
    process_.start(program_, {});
    return process_.waitForStarted(5000);
}

void preview_helper::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(2000);
}

bool preview_helper::take_output(preview_request_kind asked, bool& broken) {
    received_ += process_.readAllStandardOutput();
    const auto* bytes = reinterpret_cast<const uint8_t*>(received_.constData());
    const auto size = static_cast<size_t>(received_.size());
    if (size < preview_header_size) return false;
    preview_header header;
    // If the header gives length 10, fewer than header plus 10 bytes means keep waiting, exactly
    // that many means whole, and more means broken.
    broken = !parse_reply_header({bytes, size}, asked, header) || size > preview_header_size + header.length;
    return !broken && size == preview_header_size + header.length;
}

bool preview_helper::ask(const preview_request& request, preview_reply& reply) {
    received_.clear();
    if (!start()) return false;
    const std::vector<uint8_t> sent = encode_request(request);
    process_.write(reinterpret_cast<const char*>(sent.data()), static_cast<qint64>(sent.size()));
    bool whole = false;
    bool broken = false;
    QEventLoop wait;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::finished, &wait, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &wait, [&] {
        whole = take_output(request.kind, broken);
        if (whole || broken) wait.quit();
    });
    deadline.start(time_limit);
    if (process_.state() == QProcess::Running) wait.exec();
    // The readyRead lambda captures locals by reference, so it must be cut off before ask returns.
    QObject::disconnect(&process_, nullptr, &wait, nullptr);
    if (whole)
        whole = parse_reply(
            {reinterpret_cast<const uint8_t*>(received_.constData()), static_cast<size_t>(received_.size())},
            request.kind, reply);
    // A helper answers one request and exits; one slow to go is stopped, its answer kept.
    if (whole && !process_.waitForFinished(2000)) stop();
    if (!whole) {
        stop();
        last_signal_ = process_.exitStatus() == QProcess::CrashExit ? process_.exitCode() : 0;
    }
    received_.clear();
    return whole;
}

}  // namespace kvl::app

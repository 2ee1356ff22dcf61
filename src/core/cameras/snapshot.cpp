#include "core/cameras/snapshot.hpp"

#include <string_view>
#include <utility>

#include "core/cameras/camera_failures.hpp"
#include "core/cameras/rtsp_auth.hpp"
#include "core/cameras/stream_address.hpp"
#include "core/cameras/test_streams.hpp"
#include "core/services/child_run.hpp"
#include "base/text_utf8.hpp"
#include "core/services/text_lines.hpp"

namespace mv {

namespace asio = boost::asio;

boost::asio::awaitable<Result<std::string>> snapshot(RuntimeLocations runtime, std::string source, int width,
                                                     std::chrono::milliseconds limit) {
  // The module hands the source to its stream reader: a file, any web address or
  // an option-like text must never get that far.
  if (!is_camera_source(source)) co_return fail(kNotACameraSource);
  platform::SpawnOptions options;
  options.program = runtime.hub_python;
  options.working_folder = runtime.hub_folder;
  options.args = {"-m", "morvask_hub.snapshot", "--source", std::move(source), "--width", std::to_string(width)};
  // No input and no added environment: the address travels only on the command
  // line, and only to this one short-lived child.
  auto outcome = co_await run_collecting(std::move(options), std::nullopt, limit);

  if (auto* failed = std::get_if<FailedRun>(&outcome)) {
    if (failed->kind == RunFailure::timeout) co_return fail(kSnapshotSlow);
    co_return fail(kSnapshotNoPython + failed->text);
  }
  auto& done = std::get<FinishedRun>(outcome);
  // A warning on standard error next to an image is not a failure.
  if (done.exit_code == 0 && !done.out.empty()) co_return std::move(done.out);
  if (auto line = last_line(utf8_lossy(done.err))) co_return fail(*line);
  co_return fail(kSnapshotSilent);
}

std::string preview_source(const PreviewRequest& r) {
  if (r.url && !r.url->empty()) return *r.url;
  return rtsp_address(r.ip, r.port, r.path, r.user, r.pass);
}

boost::asio::awaitable<Result<std::string>> preview(RuntimeLocations runtime, PreviewRequest request,
                                                    std::chrono::milliseconds limit) {
  if (request.url && !request.url->empty() && !is_camera_source(*request.url)) co_return fail(kNotACameraSource);
  auto image = co_await snapshot(std::move(runtime), preview_source(request), kPreviewWidth, limit);
  if (!image) co_return Error{preview_failure(image.error())};
  co_return kDataUrlPrefix + base64(*image);
}

}  // namespace mv

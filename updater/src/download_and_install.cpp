/*
 * Downloads the offered asset into memory, checks its minisign signature and only then passes the
 * bytes on for installation. The check and the installation use the same buffer, so nothing is
 * fetched again between them. The first stage to fail ends the sequence, and its error is logged
 * and returned.
 */
#include <string>

#include "pellora_update/https_get.hpp"
#include "pellora_update/log.hpp"
#include "pellora_update/minisign.hpp"
#include "pellora_update/updater.hpp"

namespace pellora_update {

using pellora_common::Error;
using pellora_common::Result;
using pellora_common::Status;

Result<std::string> download_update(const UpdateOffer& offer,
                                    const std::function<void(const DownloadEvent&)>& on_event) {
  std::string body;
  auto status = https_get(
      {offer.asset.url, {"Accept: application/octet-stream"}},
      [&](const ResponseStart& start) {
        // Refusing the body keeps an error page out of the buffer and sends no Started event.
        // https_get then still returns the status, and the range check after the call turns it
        // into an error.
        if (start.status < 200 || start.status > 299) return false;
        on_event(DownloadStarted{start.content_length});
        return true;
      },
      [&](std::string_view chunk) {
        body.append(chunk);
        on_event(DownloadProgress{chunk.size()});
      });
  if (!status) return status.error();
  if (status.value() < 200 || status.value() > 299) {
    return Error{"Download request failed with status: " + std::to_string(status.value()), ""};
  }
  // Marks the end of the transfer, not of the update: the signature has not been checked at this
  // point.
  on_event(DownloadFinished{});
  return body;
}

Status download_and_install(const UpdateOffer& offer, const std::string& public_key, const InstallContext& context,
                            const std::function<void(const DownloadEvent&)>& on_event) {
  // Comes first so that a copy that cannot be updated is refused before anything is downloaded.
  if (auto possible = install_preflight(context); !possible) {
    updater_log().error("update refused: {} ({})", possible.error().message, possible.error().cause);
    return possible;
  }
  updater_log().info("downloading update {} from {}", offer.version, offer.asset.url);
  auto body = download_update(offer, on_event);
  if (!body) {
    updater_log().error("update download failed: {}", body.error().message);
    return body.error();
  }
  if (auto verified = verify_minisign(body.value(), offer.asset.signature, public_key); !verified) {
    updater_log().error("update signature rejected: {}", verified.error().message);
    return verified.error();
  }
  updater_log().info("update {} verified ({} bytes), installing", offer.version, body.value().size());
  // On Windows a successful call may not return, because install_update can end the process
  // itself.
  auto installed = install_update(body.value(), context);
  if (!installed) {
    updater_log().error("update installation failed: {}", installed.error().message);
    return installed;
  }
  updater_log().info("update {} installed", offer.version);
  return installed;
}

}  // namespace pellora_update

#include <string>

#include "pellora_update/https_get.hpp"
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
  on_event(DownloadFinished{});
  return body;
}

Status download_and_install(const UpdateOffer& offer, const std::string& public_key, const InstallContext& context,
                            const std::function<void(const DownloadEvent&)>& on_event) {
  auto body = download_update(offer, on_event);
  if (!body) return body.error();
  if (auto verified = verify_minisign(body.value(), offer.asset.signature, public_key); !verified) {
    return verified.error();
  }
  return install_update(body.value(), context);
}

}  // namespace pellora_update

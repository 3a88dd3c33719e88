#include "commands/settings_commands.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "auth/credential_store.h"
#include "config/deployment.h"
#include "util/create_folders.h"
#include "util/utf8.h"

namespace commands {

namespace {

/// Carries one picker answer from the dialog's thread to the waiting command.
class PickChannel {
 public:
  /// The first answer wins; later ones (and a close after an answer) are dropped.
  void send(std::optional<PickedItem> item) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
      item_ = std::move(item);
    }
    ready_.notify_all();
  }
  void close() { send(std::nullopt); }

  /// Blocks until an answer arrives or the sending end is gone (then none).
  std::optional<PickedItem> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return done_; });
    return std::move(item_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool done_ = false;
  std::optional<PickedItem> item_;
};

/// The sending end, shared by every copy of the completion callback. A picker that drops the callback without
/// calling it destroys the last copy, and that closes the channel, so the command never waits for an answer
/// that can no longer come.
class PickSender {
 public:
  explicit PickSender(std::shared_ptr<PickChannel> channel) : channel_(std::move(channel)) {}
  ~PickSender() { channel_->close(); }
  PickSender(const PickSender&) = delete;
  PickSender& operator=(const PickSender&) = delete;

  void send(std::optional<PickedItem> item) { channel_->send(std::move(item)); }

 private:
  std::shared_ptr<PickChannel> channel_;
};

}  // namespace

config::Settings get_settings() { return config::Settings::load(); }

std::optional<credential::StorageCredential> get_storage_credential() { return auth::get_storage_credential(); }

util::Status choose_sync_folder(const std::string& path) {
  if (auto made = util::create_dir_all(path); !made) return util::Error{"Couldn't create that folder: " + made.error()};
  config::Settings settings = config::Settings::load();
  settings.sync_folder = path;
  settings.folder_confirmed = true;
  return settings.save();
}

std::optional<std::string> pick_sync_folder(const AppHandle& app) {
  if (!app.pick_folder) return std::nullopt;
  auto channel = std::make_shared<PickChannel>();
  {
    auto sender = std::make_shared<PickSender>(channel);
    app.pick_folder("Choose your Korrin Cloud folder",
                    [sender](std::optional<PickedItem> item) { sender->send(std::move(item)); });
  }
  std::optional<PickedItem> picked = channel->receive();
  if (!picked || picked->kind != PickedItem::Kind::path) return std::nullopt;
  return util::lossy_utf8(picked->text);
}

util::Status open_sync_folder(const AppHandle& app) {
  config::Settings settings = config::Settings::load();
  if (!settings.sync_folder) return util::Error{"No sync folder configured"};
  if (auto made = util::create_dir_all(*settings.sync_folder); !made) return made;
  if (!app.open_path) return util::Error{"No opener is available"};
  return app.open_path(*settings.sync_folder);
}

util::Status open_web_app(const AppHandle& app) {
  if (!app.open_url) return util::Error{"No opener is available"};
  return app.open_url(config::deployment().api_base);
}

}  // namespace commands

#pragma once
// A recorder's channels in one go. Once one channel answered with the owner's
// user and password, the same brand path with the other channel numbers is
// asked, a few channels at a time, until a run of channels in a row does not
// answer (a recorder's channels are numbered from 1 without gaps, or nearly).
// Many wrong passwords can lock a recorder's account: the search ends at the
// third refusal, and never sends more requests than refusals it has left.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/commands/commands.hpp"

namespace mv {

struct ChannelLimits {
  std::uint32_t at_a_time = 4;
  std::uint32_t misses_in_a_row = 4;  // this many channels without answer in a row end the search
  std::uint32_t refusals = 3;
  std::uint32_t last_channel = 64;
};

struct ChannelRequest {
  std::string ip;
  std::uint16_t port = 554;
  std::string user;
  std::string pass;
  std::string path;           // the path that answered for `channel`
  std::uint32_t channel = 1;  // the channel that path was found for (0 is 1)
  std::optional<std::string> brand;
};

struct FoundChannel {
  std::uint32_t channel = 0;
  std::string path;
};

struct ChannelScan {
  std::vector<FoundChannel> channels;  // in channel order
  std::uint32_t tried = 0;             // channels asked
  bool refused = false;                // ended at the refusal limit
  std::string message;
};

inline constexpr const char* kChannelsRefused =
    "La grabadora rechazó el usuario o la clave tres veces: paramos para que no bloquee la cuenta.";
inline constexpr const char* kChannelsNoNumber =
    "La ruta de esta cámara no lleva número de canal: es una cámara sola, no una grabadora.";

// The brand table's path with "{ch}" that gives `path` for `channel` (the
// brand's own paths first); nothing when no such path does.
std::optional<std::string> channel_template(const std::string& path, std::uint32_t channel,
                                            const std::optional<std::string>& brand);
std::string path_for_channel(const std::string& tmpl, std::uint32_t channel);

// The search; a path without a channel number is that failure text.
boost::asio::awaitable<Result<ChannelScan>> probe_channels(ChannelRequest request, ChannelLimits limits = {});

struct ChannelSave {
  std::string name;  // each channel is saved as "<name> <channel>"
  std::string ip;
  std::uint16_t port = 554;
  std::string user;
  std::string pass;
  std::optional<std::string> brand;
  std::string rubro;
  std::vector<FoundChannel> channels;
};

struct SavedChannels {
  std::vector<Camera> saved;
  std::vector<std::string> already;  // names of the cameras that already read a chosen channel
};

// All chosen channels in one change: one save and one panel synchronisation.
// Channels some camera already reads are left out (and named in `already`).
boost::asio::awaitable<Result<SavedChannels>> save_channels(AppState& state, ChannelSave request);

nlohmann::ordered_json to_json(const ChannelScan& scan);

// probe_channels, save_channels.
void attach_channel_commands(CommandRouter& router);

}  // namespace mv

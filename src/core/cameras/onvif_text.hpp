#pragma once
// The text side of ONVIF (WS-Discovery) discovery: the Probe we multicast and
// a small tag scanner for the ProbeMatch answers. No sockets, standard library
// only. Answers are read leniently: cameras vary in prefixes and layout.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// Nanoseconds since 1970 as 32 hex digits in UUID layout (all zeros before 1970).
std::string onvif_message_id(std::chrono::system_clock::time_point now);
std::string onvif_message_id_from_nanos(std::int64_t nanos);

// The Probe for network video transmitters, five lines, UTF-8.
std::string onvif_probe_message(std::string_view message_id);

// Trimmed text of the first element with this local name (prefix ignored).
std::optional<std::string> tag_text(std::string_view xml, std::string_view name);

// Host of "scheme://host[:port]/…"; IPv6 hosts without their brackets.
std::optional<std::string> host_of_address(std::string_view address);

// Words after /name/, /hardware/, /mfr/, /manufacturer/ in the scope URIs,
// percent-decoded, "_" as space, each word once, joined with spaces.
std::optional<std::string> hint_from_scopes(std::string_view scopes);

struct ProbeMatch {
  std::vector<std::string> xaddrs;
  std::optional<std::string> hint;
};
// Nothing for answers without XAddrs, or with an empty one.
std::optional<ProbeMatch> parse_probe_match(std::string_view text);

struct OnvifDevice {
  std::string ip;
  std::vector<std::string> xaddrs;
  std::optional<std::string> hint;
  // The device's endpoint reference (its WS-Addressing Address, "urn:uuid:…"):
  // stays the same when the device changes address.
  std::optional<std::string> endpoint = std::nullopt;
};

// Adds one answer to the list: ip from the first XAddr with a host, else the
// sender; an ip already listed drops the answer. False when ignored.
bool record_answer(std::vector<OnvifDevice>& devices, std::string_view text, std::string_view sender_ip);

}  // namespace mv

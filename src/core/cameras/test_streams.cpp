#include "core/cameras/test_streams.hpp"

namespace mv {

std::vector<TestStream> test_streams() {
  // The client presets the "restaurante" business type by the first one's name.
  std::vector<TestStream> streams;
  for (const TestStream& s : {TestStream{"Restaurante de prueba", kTestStreamRestaurant},
                              TestStream{"Bar de prueba", kTestStreamBar}})
    if (!s.url.empty()) streams.push_back(s);
  return streams;
}

}  // namespace mv

#include "lumora_vision/image/yuv_buffer.h"

#include "gtest/gtest.h"

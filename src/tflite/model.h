// Everything needed to load and run a model.
#ifndef TFLITE_MODEL_H_
#define TFLITE_MODEL_H_

#include "tflite/interpreter.h"
#include "tflite/interpreter_builder.h"
#include "tflite/model_builder.h"

#endif  // TFLITE_MODEL_H_

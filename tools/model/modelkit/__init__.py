"""Writes .tflite models from a small graph description, and evaluates them
with a numpy reference that is bit-exact with the runtime's uint8 reference
kernels. See tools/model/README.md."""

from .graph import Graph, Tensor  # noqa: F401
from . import quant, reference  # noqa: F401

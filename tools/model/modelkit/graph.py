"""A small graph description and its writer to the .tflite model format.

    g = Graph()
    x = g.input("image", [1, 320, 320, 1], "uint8", scale=1/128, zero_point=128)
    w = g.const("w0", weights_uint8_ohwi, scale=0.02, zero_point=120)
    b = g.const("b0", bias_int32, scale=x.scale * w.scale)
    y = g.conv2d(x, w, b, stride=2, padding="SAME", activation="RELU6",
                 scale=0.0235, zero_point=0)
    g.output(y)
    g.save("model.tflite")

Tensors are uint8 or int8 (per-tensor scale and zero point), int32 (biases,
shapes, paddings) or float32. Constant int8 weights may be quantised per
channel: one scale and zero point per index of `quantized_dimension`
(scale and zero_point given as arrays). Operator outputs take the element
type of their first input; uint8 and int8 outputs need their own scale and
zero point.
"""

import dataclasses

import flatbuffers
import numpy as np

from . import schema

_DTYPES = {
    "float32": (0, np.float32),
    "int32": (2, np.int32),
    "uint8": (3, np.uint8),
    "int64": (4, np.int64),
    "int8": (9, np.int8),
}
QUANTIZED = ("uint8", "int8")
_DTYPE_OF_CODE = {code: name for name, (code, _) in _DTYPES.items()}
_PADDING = {"SAME": 0, "VALID": 1}
_ACTIVATION = {"NONE": 0, "RELU": 1, "RELU_N1_TO_1": 2, "RELU6": 3}

# Builtin operator codes.
ADD = 0
CONCATENATION = 2
CONV_2D = 3
DEPTHWISE_CONV_2D = 4
FULLY_CONNECTED = 9
LOGISTIC = 14
MAX_POOL_2D = 17
MUL = 18
RESHAPE = 22
PAD = 34
GATHER = 36
MEAN = 40
SLICE = 65
TRANSPOSE_CONV = 67
REDUCE_MAX = 82
QUANTIZE = 114
HARD_SWISH = 117


@dataclasses.dataclass
class Tensor:
    index: int
    name: str
    shape: list
    dtype: str
    scale: float = None
    zero_point: int = None
    data: np.ndarray = None  # constants only
    quantized_dimension: int = 0

    @property
    def quantized(self):
        return self.scale is not None

    @property
    def per_channel(self):
        return isinstance(self.scale, np.ndarray)

    def channel_params(self, channels):
        """(scales, zero points) as float32 / int64 arrays of `channels`
        entries, whether the tensor is quantised per channel or not."""
        scales = np.broadcast_to(np.asarray(self.scale, np.float32), (channels,))
        zps = np.broadcast_to(np.asarray(self.zero_point, np.int64), (channels,))
        return scales, zps


@dataclasses.dataclass
class Op:
    code: int
    version: int
    inputs: list
    outputs: list
    options: dict


def _same_or_valid(in_size, filter_size, stride, dilation, padding):
    effective = (filter_size - 1) * dilation + 1
    if padding == "SAME":
        return (in_size + stride - 1) // stride
    return (in_size - effective + stride) // stride


class Graph:
    """An ordered list of operators over tensors, written as one subgraph."""

    def __init__(self, description="modelkit"):
        self.tensors = []
        self.ops = []
        self.inputs = []
        self.outputs = []
        self.description = description

    # Tensors -------------------------------------------------------------

    def _tensor(self, name, shape, dtype, scale, zero_point, data=None,
                quantized_dimension=0):
        if dtype not in _DTYPES:
            raise ValueError("unsupported dtype " + dtype)
        if dtype in QUANTIZED and (scale is None or zero_point is None):
            raise ValueError("%s tensor %r needs scale and zero_point" % (dtype, name))
        if scale is not None and np.ndim(scale) > 0:
            # Per channel: one float32 scale and zero point per index.
            scale = np.asarray(scale, np.float32).reshape(-1)
            zero_point = np.broadcast_to(np.asarray(zero_point, np.int64),
                                         scale.shape).copy()
        else:
            scale = None if scale is None else float(np.float32(scale))
            zero_point = None if zero_point is None else int(zero_point)
        t = Tensor(len(self.tensors), name, [int(d) for d in shape], dtype,
                   scale, zero_point, data, int(quantized_dimension))
        self.tensors.append(t)
        return t

    def input(self, name, shape, dtype="uint8", scale=None, zero_point=None):
        t = self._tensor(name, shape, dtype, scale, zero_point)
        self.inputs.append(t)
        return t

    def const(self, name, data, scale=None, zero_point=None,
              quantized_dimension=0):
        """A constant tensor; the dtype follows the numpy array's. An int32
        bias of a quantised convolution needs scale = input scale x weight
        scale (per channel for per-channel weights) and zero point 0."""
        data = np.ascontiguousarray(data)
        dtype = {np.dtype(np.uint8): "uint8", np.dtype(np.int8): "int8",
                 np.dtype(np.int32): "int32",
                 np.dtype(np.float32): "float32",
                 np.dtype(np.int64): "int64"}.get(data.dtype)
        if dtype is None:
            raise ValueError("unsupported constant dtype %s" % data.dtype)
        if dtype == "int32" and scale is not None and zero_point is None:
            zero_point = 0
        return self._tensor(name, data.shape, dtype, scale, zero_point, data,
                            quantized_dimension)

    def output(self, tensor):
        self.outputs.append(tensor)
        return tensor

    def _result(self, name, shape, like, scale, zero_point):
        if like.dtype in QUANTIZED:
            return self._tensor(name, shape, like.dtype, scale, zero_point)
        return self._tensor(name, shape, like.dtype, None, None)

    def _name(self, name, kind):
        return name or "%s_%d" % (kind, len(self.ops))

    # Operators -----------------------------------------------------------

    def conv2d(self, x, weights, bias=None, stride=1, padding="SAME",
               activation="NONE", dilation=1, scale=None, zero_point=None,
               name=None):
        """NHWC convolution; weights [out_channels, kh, kw, in_channels]."""
        sh, sw = _pair(stride)
        dh, dw = _pair(dilation)
        oc, kh, kw, ic = weights.shape
        if x.shape[3] != ic:
            raise ValueError("conv2d: input has %d channels, weights %d"
                             % (x.shape[3], ic))
        shape = [x.shape[0], _same_or_valid(x.shape[1], kh, sh, dh, padding),
                 _same_or_valid(x.shape[2], kw, sw, dw, padding), oc]
        y = self._result(self._name(name, "conv"), shape, x, scale, zero_point)
        self.ops.append(Op(CONV_2D, 1, [x, weights, bias], [y], dict(
            kind="Conv2DOptions", padding=padding, stride_h=sh, stride_w=sw,
            dilation_h=dh, dilation_w=dw, activation=activation)))
        return y

    def depthwise_conv2d(self, x, weights, bias=None, stride=1,
                         padding="SAME", activation="NONE", dilation=1,
                         depth_multiplier=1, scale=None, zero_point=None,
                         name=None):
        """Depthwise convolution; weights [1, kh, kw, in_channels x
        depth_multiplier], output channel c x depth_multiplier + m."""
        sh, sw = _pair(stride)
        dh, dw = _pair(dilation)
        _, kh, kw, oc = weights.shape
        if x.shape[3] * depth_multiplier != oc:
            raise ValueError("depthwise_conv2d: %d channels x multiplier %d "
                             "!= %d" % (x.shape[3], depth_multiplier, oc))
        shape = [x.shape[0], _same_or_valid(x.shape[1], kh, sh, dh, padding),
                 _same_or_valid(x.shape[2], kw, sw, dw, padding), oc]
        y = self._result(self._name(name, "dwconv"), shape, x, scale,
                         zero_point)
        self.ops.append(Op(DEPTHWISE_CONV_2D, 1, [x, weights, bias], [y], dict(
            kind="DepthwiseConv2DOptions", padding=padding, stride_h=sh,
            stride_w=sw, dilation_h=dh, dilation_w=dw, activation=activation,
            depth_multiplier=depth_multiplier)))
        return y

    def pad(self, x, paddings, name=None):
        """Constant padding ([rank, 2] before/after counts) with the value
        that dequantises to 0 (the zero point; 0.0 for float tensors)."""
        paddings = np.asarray(paddings, dtype=np.int32).reshape(len(x.shape), 2)
        p = self.const(self._name(name, "pad") + "/paddings", paddings)
        shape = [d + int(a) + int(b) for d, (a, b) in zip(x.shape, paddings)]
        y = self._result(self._name(name, "pad"), shape, x, x.scale,
                         x.zero_point)
        self.ops.append(Op(PAD, 1, [x, p], [y], dict(kind="PadOptions")))
        return y

    def reshape(self, x, new_shape, name=None):
        """Reshape; at most one entry of new_shape may be -1."""
        new_shape = [int(d) for d in new_shape]
        if new_shape.count(-1) > 1:
            raise ValueError("reshape: more than one -1 in %s" % new_shape)
        # The -1 is kept in the file, so the extent follows a resized input.
        resolved = list(np.empty(x.shape, dtype=np.uint8).reshape(new_shape).shape)
        s = self.const(self._name(name, "reshape") + "/shape",
                       np.asarray(new_shape, dtype=np.int32))
        y = self._result(self._name(name, "reshape"), resolved, x, x.scale,
                         x.zero_point)
        self.ops.append(Op(RESHAPE, 1, [x, s], [y], dict(
            kind="ReshapeOptions", new_shape=new_shape)))
        return y

    def _binary(self, code, kind, a, b, activation, scale, zero_point, name):
        shape = list(np.broadcast_shapes(tuple(a.shape), tuple(b.shape)))
        y = self._result(self._name(name, kind.lower()), shape, a, scale,
                         zero_point)
        self.ops.append(Op(code, 1, [a, b], [y], dict(
            kind=kind + "Options", activation=activation)))
        return y

    def add(self, a, b, activation="NONE", scale=None, zero_point=None,
            name=None):
        """Element-wise sum with numpy broadcasting."""
        return self._binary(ADD, "Add", a, b, activation, scale, zero_point,
                            name)

    def mul(self, a, b, activation="NONE", scale=None, zero_point=None,
            name=None):
        """Element-wise product with numpy broadcasting."""
        return self._binary(MUL, "Mul", a, b, activation, scale, zero_point,
                            name)

    def concatenation(self, inputs, axis, scale=None, zero_point=None,
                      name=None):
        rank = len(inputs[0].shape)
        ax = axis + rank if axis < 0 else axis
        shape = list(inputs[0].shape)
        shape[ax] = sum(t.shape[ax] for t in inputs)
        y = self._result(self._name(name, "concat"), shape, inputs[0], scale,
                         zero_point)
        self.ops.append(Op(CONCATENATION, 1, list(inputs), [y], dict(
            kind="ConcatenationOptions", axis=axis, activation="NONE")))
        return y

    def fully_connected(self, x, weights, bias=None, activation="NONE",
                        keep_num_dims=False, scale=None, zero_point=None,
                        name=None):
        """weights [units, depth]; x is flattened to [-1, depth]."""
        units, depth = weights.shape
        count = int(np.prod(x.shape))
        if count % depth:
            raise ValueError("fully_connected: %d elements, depth %d"
                             % (count, depth))
        shape = (list(x.shape[:-1]) + [units] if keep_num_dims
                 else [count // depth, units])
        y = self._result(self._name(name, "fc"), shape, x, scale, zero_point)
        self.ops.append(Op(FULLY_CONNECTED, 1, [x, weights, bias], [y], dict(
            kind="FullyConnectedOptions", activation=activation,
            keep_num_dims=keep_num_dims)))
        return y

    def gather(self, params, indices, axis=0, name=None):
        """indices: an int32 tensor (constant or input)."""
        ax = axis + len(params.shape) if axis < 0 else axis
        shape = params.shape[:ax] + indices.shape + params.shape[ax + 1:]
        y = self._result(self._name(name, "gather"), shape, params,
                         params.scale, params.zero_point)
        self.ops.append(Op(GATHER, 1, [params, indices], [y], dict(
            kind="GatherOptions", axis=axis)))
        return y

    def slice(self, x, begin, size, name=None):
        """size -1 runs to the end of the dimension."""
        b = self.const(self._name(name, "slice") + "/begin",
                       np.asarray(begin, dtype=np.int32))
        sz = self.const(self._name(name, "slice") + "/size",
                        np.asarray(size, dtype=np.int32))
        shape = [d - bb if s == -1 else s
                 for d, bb, s in zip(x.shape, begin, size)]
        y = self._result(self._name(name, "slice"), shape, x, x.scale,
                         x.zero_point)
        self.ops.append(Op(SLICE, 1, [x, b, sz], [y], dict(kind="SliceOptions")))
        return y

    def _reduce(self, code, kind, x, axes, keep_dims, scale, zero_point, name):
        axes = [int(a) for a in axes]
        a = self.const(self._name(name, kind) + "/axes",
                       np.asarray(axes, dtype=np.int32))
        rank = len(x.shape)
        reduced = {ax + rank if ax < 0 else ax for ax in axes}
        shape = [1 if i in reduced else d for i, d in enumerate(x.shape)
                 if keep_dims or i not in reduced]
        y = self._result(self._name(name, kind), shape, x, scale, zero_point)
        self.ops.append(Op(code, 1, [x, a], [y], dict(
            kind="ReducerOptions", keep_dims=keep_dims)))
        return y

    def reduce_max(self, x, axes, keep_dims=False, name=None):
        return self._reduce(REDUCE_MAX, "reduce_max", x, axes, keep_dims,
                            x.scale, x.zero_point, name)

    def mean(self, x, axes, keep_dims=False, scale=None, zero_point=None,
             name=None):
        return self._reduce(MEAN, "mean", x, axes, keep_dims, scale,
                            zero_point, name)

    def _unary(self, code, kind, x, scale, zero_point, name, options):
        y = self._result(self._name(name, kind.lower()), x.shape, x, scale,
                         zero_point)
        self.ops.append(Op(code, 1, [x], [y], dict(kind=options)))
        return y

    def logistic(self, x, scale=None, zero_point=None, name=None):
        return self._unary(LOGISTIC, "Logistic", x, scale, zero_point, name,
                           None)

    def hard_swish(self, x, scale=None, zero_point=None, name=None):
        return self._unary(HARD_SWISH, "HardSwish", x, scale, zero_point,
                           name, "HardSwishOptions")

    def quantize(self, x, scale, zero_point, dtype="uint8", name=None):
        """float32, uint8 or int8 in; uint8 or int8 out at the given
        quantisation."""
        y = self._tensor(self._name(name, "quantize"), x.shape, dtype,
                         scale, zero_point)
        self.ops.append(Op(QUANTIZE, 1, [x], [y], dict(kind="QuantizeOptions")))
        return y

    def max_pool2d(self, x, filter_size, stride=1, padding="SAME",
                   activation="NONE", name=None):
        fh, fw = _pair(filter_size)
        sh, sw = _pair(stride)
        shape = [x.shape[0], _same_or_valid(x.shape[1], fh, sh, 1, padding),
                 _same_or_valid(x.shape[2], fw, sw, 1, padding), x.shape[3]]
        y = self._result(self._name(name, "maxpool"), shape, x, x.scale,
                         x.zero_point)
        self.ops.append(Op(MAX_POOL_2D, 1, [x], [y], dict(
            kind="Pool2DOptions", padding=padding, stride_h=sh, stride_w=sw,
            filter_h=fh, filter_w=fw, activation=activation)))
        return y

    def transpose_conv(self, x, weights, output_shape, bias=None, stride=1,
                       padding="SAME", activation="NONE", scale=None,
                       zero_point=None, name=None):
        """weights [out_channels, kh, kw, in_channels]; output_shape NHWC."""
        sh, sw = _pair(stride)
        shape_t = self.const(self._name(name, "tconv") + "/shape",
                             np.asarray(output_shape, dtype=np.int32))
        y = self._result(self._name(name, "tconv"), list(output_shape), x,
                         scale, zero_point)
        self.ops.append(Op(TRANSPOSE_CONV, 1, [shape_t, weights, x, bias], [y],
                           dict(kind="TransposeConvOptions", padding=padding,
                                stride_h=sh, stride_w=sw,
                                activation=activation)))
        return y

    # Writing -------------------------------------------------------------

    def to_bytes(self):
        return _Writer(self).write()

    def save(self, path):
        data = self.to_bytes()
        with open(path, "wb") as f:
            f.write(data)
        return len(data)


def _pair(v):
    if isinstance(v, (tuple, list)):
        return int(v[0]), int(v[1])
    return int(v), int(v)


class _Writer:
    def __init__(self, graph):
        self.g = graph
        self.b = flatbuffers.Builder(1 << 16)
        self.s = schema.load()

    def _ints(self, start_vector, values, width=4, prepend=None):
        start_vector(self.b, len(values))
        for v in reversed(values):
            (prepend or self.b.PrependInt32)(int(v))
        return self.b.EndVector()

    def _offsets(self, start_vector, offsets):
        start_vector(self.b, len(offsets))
        for o in reversed(offsets):
            self.b.PrependUOffsetTRelative(o)
        return self.b.EndVector()

    def _buffer(self, data):
        s = self.s
        vec = None
        if data is not None:
            raw = np.ascontiguousarray(data).view(np.uint8).reshape(-1)
            self.b.StartVector(1, len(raw), 16)
            self.b.head = self.b.head - len(raw)
            self.b.Bytes[self.b.head:self.b.head + len(raw)] = raw.tobytes()
            vec = self.b.EndVector()
        s.Buffer.Start(self.b)
        if vec is not None:
            s.Buffer.AddData(self.b, vec)
        return s.Buffer.End(self.b)

    def _quantization(self, t):
        s = self.s
        scales = np.atleast_1d(t.scale).tolist()
        zero_points = np.atleast_1d(t.zero_point).tolist()
        scale = self._offsets_float(scales)
        s.QuantizationParameters.StartZeroPointVector(self.b, len(zero_points))
        for z in reversed(zero_points):
            self.b.PrependInt64(int(z))
        zp = self.b.EndVector()
        s.QuantizationParameters.Start(self.b)
        s.QuantizationParameters.AddScale(self.b, scale)
        s.QuantizationParameters.AddZeroPoint(self.b, zp)
        if t.per_channel:
            s.QuantizationParameters.AddQuantizedDimension(self.b, t.quantized_dimension)
        return s.QuantizationParameters.End(self.b)

    def _offsets_float(self, values):
        self.s.QuantizationParameters.StartScaleVector(self.b, len(values))
        for v in reversed(values):
            self.b.PrependFloat32(v)
        return self.b.EndVector()

    def _tensor(self, t, buffer_index):
        s = self.s
        name = self.b.CreateString(t.name)
        shape = self._ints(s.Tensor.StartShapeVector, t.shape)
        quant = self._quantization(t) if t.quantized else None
        s.Tensor.Start(self.b)
        s.Tensor.AddShape(self.b, shape)
        s.Tensor.AddType(self.b, _DTYPES[t.dtype][0])
        s.Tensor.AddBuffer(self.b, buffer_index)
        s.Tensor.AddName(self.b, name)
        if quant is not None:
            s.Tensor.AddQuantization(self.b, quant)
        return s.Tensor.End(self.b)

    def _options(self, o):
        s, b = self.s, self.b
        kind = o.get("kind")
        if kind == "ReshapeOptions":
            shape = self._ints(s.ReshapeOptions.StartNewShapeVector,
                               o["new_shape"])
            s.ReshapeOptions.Start(b)
            s.ReshapeOptions.AddNewShape(b, shape)
            return s.BuiltinOptions.BuiltinOptions.ReshapeOptions, \
                s.ReshapeOptions.End(b)
        if kind is None:
            return s.BuiltinOptions.BuiltinOptions.NONE, 0
        m = getattr(s, kind)
        m.Start(b)
        if kind in ("AddOptions", "MulOptions", "FullyConnectedOptions"):
            m.AddFusedActivationFunction(b, _ACTIVATION[o["activation"]])
            if kind == "FullyConnectedOptions":
                m.AddKeepNumDims(b, o["keep_num_dims"])
        elif kind == "ConcatenationOptions":
            m.AddAxis(b, o["axis"])
        elif kind == "GatherOptions":
            m.AddAxis(b, o["axis"])
        elif kind == "ReducerOptions":
            m.AddKeepDims(b, o["keep_dims"])
        elif kind == "Pool2DOptions":
            m.AddPadding(b, _PADDING[o["padding"]])
            m.AddStrideW(b, o["stride_w"])
            m.AddStrideH(b, o["stride_h"])
            m.AddFilterWidth(b, o["filter_w"])
            m.AddFilterHeight(b, o["filter_h"])
            m.AddFusedActivationFunction(b, _ACTIVATION[o["activation"]])
        elif kind == "TransposeConvOptions":
            m.AddPadding(b, _PADDING[o["padding"]])
            m.AddStrideW(b, o["stride_w"])
            m.AddStrideH(b, o["stride_h"])
            m.AddFusedActivationFunction(b, _ACTIVATION[o["activation"]])
        if kind in ("Conv2DOptions", "DepthwiseConv2DOptions"):
            m.AddPadding(b, _PADDING[o["padding"]])
            m.AddStrideW(b, o["stride_w"])
            m.AddStrideH(b, o["stride_h"])
            m.AddFusedActivationFunction(b, _ACTIVATION[o["activation"]])
            m.AddDilationWFactor(b, o["dilation_w"])
            m.AddDilationHFactor(b, o["dilation_h"])
            if kind == "DepthwiseConv2DOptions":
                m.AddDepthMultiplier(b, o["depth_multiplier"])
        return getattr(s.BuiltinOptions.BuiltinOptions, kind), m.End(b)

    def write(self):
        s, b, g = self.s, self.b, self.g
        # Buffer 0 is the empty buffer of every non-constant tensor.
        buffers = [self._buffer(None)]
        tensor_offsets = []
        for t in g.tensors:
            index = 0
            if t.data is not None:
                buffers.append(self._buffer(t.data))
                index = len(buffers) - 1
            tensor_offsets.append(self._tensor(t, index))

        codes = sorted({(op.code, op.version) for op in g.ops})
        code_index = {c: i for i, c in enumerate(codes)}
        code_offsets = []
        for code, version in codes:
            s.OperatorCode.Start(b)
            s.OperatorCode.AddDeprecatedBuiltinCode(b, min(code, 127))
            s.OperatorCode.AddVersion(b, version)
            s.OperatorCode.AddBuiltinCode(b, code)
            code_offsets.append(s.OperatorCode.End(b))

        op_offsets = []
        for op in g.ops:
            ins = self._ints(s.Operator.StartInputsVector,
                             [-1 if t is None else t.index for t in op.inputs])
            outs = self._ints(s.Operator.StartOutputsVector,
                              [t.index for t in op.outputs])
            opt_type, opt = self._options(op.options)
            s.Operator.Start(b)
            s.Operator.AddOpcodeIndex(b, code_index[(op.code, op.version)])
            s.Operator.AddInputs(b, ins)
            s.Operator.AddOutputs(b, outs)
            s.Operator.AddBuiltinOptionsType(b, opt_type)
            if opt:
                s.Operator.AddBuiltinOptions(b, opt)
            op_offsets.append(s.Operator.End(b))

        tensors = self._offsets(s.SubGraph.StartTensorsVector, tensor_offsets)
        inputs = self._ints(s.SubGraph.StartInputsVector,
                            [t.index for t in g.inputs])
        outputs = self._ints(s.SubGraph.StartOutputsVector,
                             [t.index for t in g.outputs])
        operators = self._offsets(s.SubGraph.StartOperatorsVector, op_offsets)
        name = b.CreateString("main")
        s.SubGraph.Start(b)
        s.SubGraph.AddTensors(b, tensors)
        s.SubGraph.AddInputs(b, inputs)
        s.SubGraph.AddOutputs(b, outputs)
        s.SubGraph.AddOperators(b, operators)
        s.SubGraph.AddName(b, name)
        subgraph = s.SubGraph.End(b)

        subgraphs = self._offsets(s.Model.StartSubgraphsVector, [subgraph])
        opcodes = self._offsets(s.Model.StartOperatorCodesVector, code_offsets)
        buffer_vec = self._offsets(s.Model.StartBuffersVector, buffers)
        description = b.CreateString(g.description)
        s.Model.Start(b)
        s.Model.AddVersion(b, 3)
        s.Model.AddOperatorCodes(b, opcodes)
        s.Model.AddSubgraphs(b, subgraphs)
        s.Model.AddDescription(b, description)
        s.Model.AddBuffers(b, buffer_vec)
        model = s.Model.End(b)
        b.Finish(model, file_identifier=b"TFL3")
        return bytes(b.Output())

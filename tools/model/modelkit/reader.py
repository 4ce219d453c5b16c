"""Reads a .tflite file written by this exporter (or any model that uses only
the operators the reference knows) back into a Graph."""

import numpy as np

from . import graph as graph_mod
from . import schema

_NP = {0: np.float32, 2: np.int32, 3: np.uint8, 4: np.int64, 9: np.int8}
_NAME = {0: "float32", 2: "int32", 3: "uint8", 4: "int64", 9: "int8"}
_PADDING = {0: "SAME", 1: "VALID"}
_ACTIVATION = {0: "NONE", 1: "RELU", 2: "RELU_N1_TO_1", 3: "RELU6"}


def load(path_or_bytes):
    data = path_or_bytes
    if isinstance(path_or_bytes, str):
        with open(path_or_bytes, "rb") as f:
            data = f.read()
    s = schema.load()
    model = s.Model.Model.GetRootAs(bytearray(data), 0)
    sub = model.Subgraphs(0)
    g = graph_mod.Graph(description=(model.Description() or b"").decode())
    # Options table type -> its name, which the writer needs to write it back.
    kinds = {value: name for name, value in vars(s.BuiltinOptions.BuiltinOptions).items()
             if not name.startswith("_")}
    for i in range(sub.TensorsLength()):
        t = sub.Tensors(i)
        dtype = _NAME[t.Type()]
        q = t.Quantization()
        scale = zero_point = None
        dimension = 0
        if q is not None and q.ScaleLength() > 1:
            scale, zero_point = q.ScaleAsNumpy().copy(), q.ZeroPointAsNumpy().copy()
            dimension = q.QuantizedDimension()
        elif q is not None and q.ScaleLength() > 0:
            scale, zero_point = float(q.Scale(0)), int(q.ZeroPoint(0))
        buf = model.Buffers(t.Buffer())
        payload = None
        if buf is not None and buf.DataLength() > 0:
            shape = [t.Shape(k) for k in range(t.ShapeLength())]
            payload = np.frombuffer(bytes(buf.DataAsNumpy()),
                                    dtype=_NP[t.Type()]).reshape(shape)
        g._tensor(t.Name().decode(), t.ShapeAsNumpy().tolist()
                  if t.ShapeLength() else [], dtype, scale, zero_point,
                  payload, dimension)
    g.inputs = [g.tensors[sub.Inputs(i)] for i in range(sub.InputsLength())]
    g.outputs = [g.tensors[sub.Outputs(i)] for i in range(sub.OutputsLength())]
    for i in range(sub.OperatorsLength()):
        op = sub.Operators(i)
        code = model.OperatorCodes(op.OpcodeIndex())
        builtin = max(code.BuiltinCode(), code.DeprecatedBuiltinCode())
        ins = [None if op.Inputs(k) < 0 else g.tensors[op.Inputs(k)]
               for k in range(op.InputsLength())]
        outs = [g.tensors[op.Outputs(k)] for k in range(op.OutputsLength())]
        options = _options(s, builtin, op, ins)
        if op.BuiltinOptionsType():
            options["kind"] = kinds[op.BuiltinOptionsType()]
        g.ops.append(graph_mod.Op(builtin, code.Version(), ins, outs, options))
    return g


def _table(module, table):
    o = getattr(module, module.__name__.rsplit(".", 1)[-1])()
    o.Init(table.Bytes, table.Pos)
    return o


def _options(s, builtin, op, ins):
    table = op.BuiltinOptions()
    if table is None:
        return _defaults(builtin, ins)
    if builtin in (graph_mod.ADD, graph_mod.MUL):
        o = _table(s.AddOptions if builtin == graph_mod.ADD else s.MulOptions, table)
        return dict(activation=_ACTIVATION[o.FusedActivationFunction()])
    if builtin == graph_mod.CONCATENATION:
        o = _table(s.ConcatenationOptions, table)
        return dict(axis=o.Axis(), activation=_ACTIVATION[o.FusedActivationFunction()])
    if builtin == graph_mod.FULLY_CONNECTED:
        o = _table(s.FullyConnectedOptions, table)
        return dict(activation=_ACTIVATION[o.FusedActivationFunction()],
                    keep_num_dims=o.KeepNumDims())
    if builtin == graph_mod.GATHER:
        return dict(axis=_table(s.GatherOptions, table).Axis())
    if builtin in (graph_mod.MEAN, graph_mod.REDUCE_MAX):
        return dict(keep_dims=_table(s.ReducerOptions, table).KeepDims())
    if builtin == graph_mod.MAX_POOL_2D:
        o = _table(s.Pool2DOptions, table)
        return dict(padding=_PADDING[o.Padding()], stride_h=o.StrideH(),
                    stride_w=o.StrideW(), filter_h=o.FilterHeight(),
                    filter_w=o.FilterWidth(),
                    activation=_ACTIVATION[o.FusedActivationFunction()])
    if builtin == graph_mod.TRANSPOSE_CONV:
        o = _table(s.TransposeConvOptions, table)
        return dict(padding=_PADDING[o.Padding()], stride_h=o.StrideH(),
                    stride_w=o.StrideW(),
                    activation=_ACTIVATION[o.FusedActivationFunction()])
    if builtin in (graph_mod.CONV_2D, graph_mod.DEPTHWISE_CONV_2D):
        depthwise = builtin == graph_mod.DEPTHWISE_CONV_2D
        o = (s.DepthwiseConv2DOptions.DepthwiseConv2DOptions() if depthwise
             else s.Conv2DOptions.Conv2DOptions())
        o.Init(table.Bytes, table.Pos)
        result = dict(padding=_PADDING[o.Padding()], stride_h=o.StrideH(),
                      stride_w=o.StrideW(), dilation_h=o.DilationHFactor(),
                      dilation_w=o.DilationWFactor(),
                      activation=_ACTIVATION[o.FusedActivationFunction()])
        if depthwise:
            result["depth_multiplier"] = o.DepthMultiplier()
        return result
    if builtin == graph_mod.RESHAPE:
        if len(ins) > 1 and ins[1] is not None and ins[1].data is not None:
            return dict(new_shape=ins[1].data.tolist())
        o = s.ReshapeOptions.ReshapeOptions()
        o.Init(table.Bytes, table.Pos)
        return dict(new_shape=o.NewShapeAsNumpy().tolist())
    return {}


def _defaults(builtin, ins):
    """Options of an operator written without its options table."""
    if builtin == graph_mod.RESHAPE and len(ins) > 1 and ins[1] is not None:
        return dict(new_shape=ins[1].data.tolist())
    return dict(activation="NONE", axis=0, keep_dims=False, keep_num_dims=False)

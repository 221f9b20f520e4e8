#!/usr/bin/python3
"""Rewrites the PP-OCRv4 ONNX files (text detector, recogniser, direction classifier) into a form
that OpenCV 4.6's ONNX importer loads, one file per fixed input shape.

OpenCV 4.6 refuses the files as shipped: a Clip whose bounds come as inputs (opset 11) stops the
detector; the recogniser and the classifier compute their Reshape targets from Shape nodes, with
0 ("keep this size"), which it calls dynamic 'zero' shapes; once those are static, the
one-dimensional gain and bias of the recogniser's LayerNorms still fail in its broadcasting.
So each graph gets a fixed input shape, its shape arithmetic folded into constants, Clip bounds as
attributes and those constants broadcast to the full shape they are applied to.

Usage: convert_ocr_models.py SOURCE_DIR OUTPUT_DIR [--det-tile HxW] [--rec-widths W,W,...]
SOURCE_DIR holds the package's ch_PP-OCRv4_det_infer.onnx, ch_PP-OCRv4_rec_infer.onnx,
ch_ppocr_mobile_v2.0_cls_infer.onnx and ppocr_keys_v1.txt. Runs on Debian's python3-onnx.
"""

import argparse
import os
import shutil
import sys
import tempfile

import numpy as np
import onnx
import onnx.mapping
from onnx import helper, numpy_helper, shape_inference

DET = "ch_PP-OCRv4_det_infer.onnx"
REC = "ch_PP-OCRv4_rec_infer.onnx"
CLS = "ch_ppocr_mobile_v2.0_cls_infer.onnx"
KEYS = "ppocr_keys_v1.txt"

REC_HEIGHT = 48
CLS_SHAPE = (48, 192)


def fix_input_shape(model, shape):
    dims = model.graph.input[0].type.tensor_type.shape.dim
    if len(dims) != len(shape):
        raise ValueError("entree de rang %d, attendu %d" % (len(dims), len(shape)))
    for d, v in zip(dims, shape):
        d.Clear()
        d.dim_value = v
    # Output shapes are inferred again from the new input.
    for out in model.graph.output:
        for d in out.type.tensor_type.shape.dim:
            d.Clear()


def constants_of(graph):
    values = {}
    for init in graph.initializer:
        values[init.name] = numpy_helper.to_array(init)
    for node in graph.node:
        if node.op_type == "Constant" and node.attribute and node.attribute[0].name == "value":
            values[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
    return values


def static_shapes(model):
    inferred = shape_inference.infer_shapes(model)
    shapes = {}
    for vi in list(inferred.graph.value_info) + list(inferred.graph.input) + list(inferred.graph.output):
        t = vi.type.tensor_type
        if not t.HasField("shape"):
            continue
        dims = [d.dim_value if d.HasField("dim_value") else None for d in t.shape.dim]
        if all(d is not None for d in dims):
            shapes[vi.name] = tuple(dims)
    return shapes


def constant_node(name, value):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(value), name))


def attr(node, name, default=None):
    for a in node.attribute:
        if a.name == name:
            return helper.get_attribute_value(a)
    return default


def slice_value(node, inputs):
    data = inputs[0]
    if len(node.input) > 1:  # opset 10+: starts, ends, axes, steps as inputs
        starts, ends = inputs[1], inputs[2]
        axes = inputs[3] if len(inputs) > 3 else list(range(len(starts)))
        steps = inputs[4] if len(inputs) > 4 else [1] * len(starts)
    else:
        starts, ends = attr(node, "starts"), attr(node, "ends")
        axes = attr(node, "axes", list(range(len(starts))))
        steps = [1] * len(starts)
    index = [slice(None)] * data.ndim
    for s, e, a, st in zip(starts, ends, axes, steps):
        index[int(a)] = slice(int(s), int(e), int(st))
    return data[tuple(index)]


def fold_value(node, inputs, shapes):
    """The constant output of `node`, or None when it cannot be folded."""
    op = node.op_type
    if op == "Shape":
        shape = shapes.get(node.input[0])
        return None if shape is None else np.array(shape, dtype=np.int64)
    if any(v is None for v in inputs):
        return None
    if op == "Cast":
        return inputs[0].astype(onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[attr(node, "to")])
    if op == "Slice":
        return slice_value(node, inputs)
    if op == "Concat":
        return np.concatenate(inputs, axis=attr(node, "axis"))
    if op == "Gather":
        return np.take(inputs[0], inputs[1], axis=attr(node, "axis", 0))
    if op == "Unsqueeze":
        out = inputs[0]
        for a in sorted(attr(node, "axes", [])):
            out = np.expand_dims(out, a)
        return out
    if op == "Squeeze":
        axes = attr(node, "axes")
        return np.squeeze(inputs[0], axis=None if axes is None else tuple(axes))
    return None


def fold_shape_arithmetic(model):
    """Replaces every node computable from the static shapes by a constant; rewrites each Reshape
    target as the explicit output shape (no 0, no -1). Returns the number of nodes changed."""
    graph = model.graph
    shapes = static_shapes(model)
    values = constants_of(graph)
    changed = 0
    nodes = []
    for node in graph.node:
        if node.op_type in ("Shape", "Cast", "Slice", "Concat", "Gather", "Unsqueeze", "Squeeze"):
            inputs = [values.get(i) for i in node.input]
            folded = fold_value(node, inputs, shapes)
            # Only the small integer vectors of shape arithmetic: data tensors stay operations.
            if folded is not None and folded.size <= 16 and folded.dtype.kind in "iu":
                nodes.append(constant_node(node.output[0], folded))
                values[node.output[0]] = folded
                changed += 1
                continue
        if node.op_type == "Reshape" and node.output[0] in shapes:
            target = values.get(node.input[1])
            wanted = np.array(shapes[node.output[0]], dtype=np.int64)
            if target is None or not np.array_equal(target, wanted):
                name = node.output[0] + "_forme"
                nodes.append(constant_node(name, wanted))
                node = helper.make_node("Reshape", [node.input[0], name], list(node.output), name=node.name)
                changed += 1
        nodes.append(node)
    del graph.node[:]
    graph.node.extend(nodes)
    return changed


def clip_bounds_as_attributes(model):
    values = constants_of(model.graph)
    for node in model.graph.node:
        if node.op_type != "Clip" or len(node.input) == 1:
            continue
        bounds = {}
        for name, index in (("min", 1), ("max", 2)):
            if len(node.input) > index and node.input[index]:
                v = values.get(node.input[index])
                if v is None:
                    raise ValueError("borne de Clip non constante: " + node.name)
                bounds[name] = float(v)
        del node.input[1:]
        for name, v in bounds.items():
            node.attribute.append(helper.make_attribute(name, v))


def broadcast_vector_constants(model):
    """Mul and Add of a tensor by a one-dimensional constant (a LayerNorm's gain and bias): the
    constant broadcast to the tensor's full shape."""
    graph = model.graph
    shapes = static_shapes(model)
    values = constants_of(graph)
    nodes = []
    for node in graph.node:
        if node.op_type in ("Mul", "Add") and len(node.input) == 2:
            for k in (0, 1):
                c, other = node.input[k], node.input[1 - k]
                v = values.get(c)
                shape = shapes.get(other)
                if v is None or shape is None or v.ndim != 1 or v.size <= 1 or len(shape) < 2:
                    continue
                full = np.ascontiguousarray(np.broadcast_to(v, shape))
                name = c + "_etendu_" + node.output[0]
                nodes.append(constant_node(name, full))
                inputs = list(node.input)
                inputs[k] = name
                node = helper.make_node(node.op_type, inputs, list(node.output), name=node.name)
                break
        nodes.append(node)
    del graph.node[:]
    graph.node.extend(nodes)


def drop_dead_nodes(model):
    graph = model.graph
    needed = {o.name for o in graph.output}
    kept = []
    for node in reversed(graph.node):
        if any(o in needed for o in node.output):
            kept.append(node)
            needed.update(i for i in node.input if i)
    kept.reverse()
    del graph.node[:]
    graph.node.extend(kept)
    del graph.value_info[:]


def set_output_shapes(model):
    shapes = static_shapes(model)
    for out in model.graph.output:
        shape = shapes.get(out.name)
        if shape is None:
            raise ValueError("forme de sortie non statique: " + out.name)
        dims = out.type.tensor_type.shape.dim
        del dims[:]
        for v in shape:
            dims.add().dim_value = v


def convert(source, destination, shape):
    model = onnx.load(source)
    fix_input_shape(model, shape)
    clip_bounds_as_attributes(model)
    for _ in range(32):
        if fold_shape_arithmetic(model) == 0:
            break
        drop_dead_nodes(model)
    broadcast_vector_constants(model)
    drop_dead_nodes(model)
    set_output_shapes(model)
    # Written beside its final name and moved over it: an interrupted run leaves no half file.
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(destination) or ".", suffix=".tmp")
    os.close(fd)
    os.chmod(tmp, 0o644)
    try:
        onnx.save(model, tmp)
        os.replace(tmp, destination)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)


def parse_shape(text):
    h, w = text.lower().split("x")
    return int(h), int(w)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("source")
    p.add_argument("output")
    p.add_argument("--det-tile", default="960x960", help="detector input, HxW (multiples of 32)")
    p.add_argument("--rec-widths", default="96,160,240,320,480,640,960,1280", help="recogniser input widths")
    args = p.parse_args()

    th, tw = parse_shape(args.det_tile)
    if th % 32 or tw % 32:
        sys.exit("--det-tile: multiples de 32 attendus")
    widths = [int(w) for w in args.rec_widths.split(",") if w]
    if any(w % 8 or w < 48 for w in widths):
        sys.exit("--rec-widths: multiples de 8 attendus")
    os.makedirs(args.output, exist_ok=True)

    jobs = [(DET, "det_%dx%d.onnx" % (th, tw), (1, 3, th, tw)),
            (CLS, "cls_%dx%d.onnx" % CLS_SHAPE, (1, 3) + CLS_SHAPE)]
    jobs += [(REC, "rec_%dx%d.onnx" % (REC_HEIGHT, w), (1, 3, REC_HEIGHT, w)) for w in widths]
    for src, dst, shape in jobs:
        convert(os.path.join(args.source, src), os.path.join(args.output, dst), shape)
        print(dst)
    shutil.copyfile(os.path.join(args.source, KEYS), os.path.join(args.output, "keys.txt"))
    print("keys.txt")


if __name__ == "__main__":
    main()

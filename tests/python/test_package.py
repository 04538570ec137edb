import ast
import pathlib

import tessivar


def test_stubs_and_docstrings_cover_the_public_names():
    stub = pathlib.Path(tessivar.__file__).with_suffix(".pyi")
    tree = ast.parse(stub.read_text())
    stubbed = {node.name for node in tree.body
               if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert stubbed == set(tessivar.__all__)
    for name in tessivar.__all__:
        assert (getattr(tessivar, name).__doc__ or "").strip(), f"{name} has no docstring"
    assert "range_end" in tessivar.bin.__doc__ and "limits" in tessivar.bin.__doc__

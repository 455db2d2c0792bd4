"""Draws the sample edition's skin images: the product skin's drawings in the edition's colours, with a leaf mark."""
import importlib.util
from pathlib import Path

_PRODUCT = Path(__file__).resolve().parents[5] / "setup" / "pymsetup" / "res" / "skin" / "images.py"
_spec = importlib.util.spec_from_file_location("product_skin_images", _PRODUCT)
_product = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_product)

THEME = {
    "hero": ((0, 150, 136), (20, 170, 140), (96, 196, 120)),
    "accent": ((16, 185, 129), (13, 148, 136)),
    "accent_hot": ((52, 211, 153), (20, 184, 166)),
    "accent_pushed": ((5, 150, 105), (15, 118, 110)),
    "tile": ((255, 255, 255), (232, 248, 242)),
    "mark": "leaf",
    "partner": ((255, 214, 102), (255, 159, 67)),
    "day": ((255, 204, 153), (255, 236, 210)),
    "hills": ((250, 140, 90), (220, 100, 80)),
    "cards": ((16, 185, 129), (56, 189, 248), (251, 191, 36), (244, 114, 182), (167, 139, 250), (251, 146, 60)),
}


def draw():
    return _product.draw(THEME)

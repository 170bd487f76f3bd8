"""Material-style widgets and theming."""
